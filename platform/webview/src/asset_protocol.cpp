/*
 * Answers a request for a path from a table of compressed assets. serve_asset decodes the path,
 * tries a few spellings of it in the table, unpacks the match and works out its media type, first
 * from the leading bytes and then from the extension. Results typed text/html also get a
 * Content-Security-Policy built from the caller's policy and the table's script hashes.
 */
#include "webview/asset_protocol.hpp"

#include <array>

namespace webview {

namespace {

constexpr std::string_view kScript = "text/javascript";
constexpr std::string_view kPage = "index.html";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_bytes(std::string_view content, std::string_view magic) { return content.starts_with(magic); }

// The few formats recognised by their first bytes.
std::string_view sniff(std::string_view content) {
  using namespace std::string_view_literals;
  struct Magic {
    std::string_view bytes;
    std::string_view type;
  };
  // The sv suffix takes each length from the literal, so the icon entry keeps its four bytes.
  // Built from a plain char pointer it would stop at its leading zero byte, become empty and match
  // any content.
  static constexpr std::array<Magic, 7> table{{
      {"wOF2"sv, "application/font-woff"sv},
      {"wOFF"sv, "application/font-woff"sv},
      {"\x89PNG\r\n\x1a\n"sv, "image/png"sv},
      {"\xff\xd8\xff"sv, "image/jpeg"sv},
      {"GIF87a"sv, "image/gif"sv},
      {"GIF89a"sv, "image/gif"sv},
      {"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
  }};
  for (const auto& magic : table) {
    if (starts_with_bytes(content, magic.bytes)) return magic.type;
  }
  return {};
}

std::string_view by_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "/v1.2/about" has no extension and counts
  // as a page.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "text/html";
  const std::string_view ext = path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return kScript;
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  return "text/html";
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space; a cut-off or non-hex escape such as "%4" or "%zz" is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string media_type_for(std::string_view path, std::string_view content) {
  const std::string_view sniffed = sniff(content);
  return std::string(sniffed.empty() ? by_extension(path) : sniffed);
}

// Trailing spaces and semicolons are trimmed first, so "default-src 'self'; " is joined to
// script-src by a single semicolon. Hashes are appended as stored and must already carry their
// single quotes; nonces get theirs here.
std::string page_security_policy(const AssetTable& table, std::string_view policy, std::string_view page,
                                 std::span<const std::string> nonces) {
  std::string out(policy);
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  out += "; script-src 'self'";
  for (const auto& nonce : nonces) out += " 'nonce-" + nonce + "'";
  for (const auto hash : table.script_hashes) (out += ' ') += hash;
  for (const auto hash : table.inline_hashes(page)) (out += ' ') += hash;
  return out;
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view policy,
                                         std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) path = kPage;
  else if (path.front() == '/') path.erase(0, 1);

  const EmbeddedAsset* asset = nullptr;
  // For "/docs/" this tries "/docs", "/docs.html", "/docs/index.html" and last "/index.html", so
  // nullopt comes back only when the table lacks the index page too.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string(kPage)}) {
    if ((asset = table.find("/" + candidate))) break;
  }
  if (!asset) return std::nullopt;

  AssetResponse response;
  response.path = asset->path;
  response.body = decompress(*asset);
  response.media_type = media_type_for(response.path, response.body);
  if (response.media_type == "text/html") {
    response.headers.emplace_back("Content-Security-Policy",
                                  page_security_policy(table, policy, response.path));
  }
  return response;
}

}  // namespace webview
