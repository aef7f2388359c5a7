// Absolute addresses, read as browsers read them, on top of libcurl's URL
// parser: browsers' leniencies around the scheme are applied first, curl
// parses, and its refusals are reported with the browsers' texts.
#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "plugins/updater.hpp"

namespace plugins::updater {

using webview::Error;

namespace {

constexpr std::string_view kSpecialWithHost[] = {"http", "https", "ws", "wss", "ftp"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Leading and trailing C0 controls and spaces are dropped, tabs and line
// breaks anywhere are removed.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The scheme, when the text starts with one: ALPHA *(ALPHA / DIGIT / "+" / "-" / ".") ":".
std::optional<std::string> scheme_of(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c == ':') return lower(text.substr(0, i));
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

std::string part(CURLU* url, CURLUPart what, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, what, &value, flags) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool is_hex_number(std::string_view label) {
  if (label.size() < 2 || label[0] != '0' || (label[1] != 'x' && label[1] != 'X')) return false;
  return std::all_of(label.begin() + 2, label.end(), [](unsigned char c) { return std::isxdigit(c); });
}

bool is_decimal(std::string_view label) {
  return !label.empty() && std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_dotted_quad(std::string_view host) {
  int parts = 0;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (!is_decimal(label) || label.size() > 3 || std::stoi(std::string(label)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// A host whose last label is a number is an IPv4 address; curl has already
// rewritten every valid form ("127.1", "0x7f.1") as four decimal parts.
bool bad_ipv4(std::string_view host) {
  if (host.empty() || host.front() == '[') return false;
  if (host.back() == '.') host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!is_decimal(last) && !is_hex_number(last)) return false;
  return !is_dotted_quad(host);
}

// A host with letters beyond ASCII, or with a label in its ASCII form ("xn--").
bool international(const std::string& host) {
  if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return c >= 0x80; })) return true;
  const std::string folded = lower(host);
  return folded.starts_with("xn--") || folded.find(".xn--") != std::string::npos;
}

std::string message(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_HOST: return "empty host";
    case CURLUE_BAD_PORT_NUMBER: return "invalid port number";
    case CURLUE_BAD_IPV6: return "invalid IPv6 address";
    case CURLUE_BAD_HOSTNAME: return "invalid domain character";
    default: return curl_url_strerror(code);
  }
}

}  // namespace

Url Url::parse(std::string_view input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) throw Error("URLs more than 4 GB are not supported");
  std::string text = cleaned(input);
  const auto scheme = scheme_of(text);
  if (!scheme) throw Error("relative URL without a base");

  Url url;
  url.scheme_ = *scheme;
  if (std::find(std::begin(kSpecialWithHost), std::end(kSpecialWithHost), *scheme) == std::end(kSpecialWithHost)) {
    // Other schemes have no host to check; the address stays as written.
    url.text_ = text;
    return url;
  }

  // "https:host", "https:/host" and "https:\\host" all name the host; a
  // backslash counts as a slash before the query.
  std::string rest = text.substr(scheme->size() + 1);
  const auto query = rest.find_first_of("?#");
  std::replace(rest.begin(), query == std::string::npos ? rest.end() : rest.begin() + query, '\\', '/');
  rest.erase(0, rest.find_first_not_of('/'));
  text = *scheme + "://" + rest;

  CURLU* handle = curl_url();
  if (!handle) throw Error("out of memory");
  url.handle_ = handle;
  const CURLUcode code =
      curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) throw Error(message(code));

  const std::string host = part(handle, CURLUPART_HOST);
  if (host.empty()) throw Error("empty host");
  if (international(host)) {
    // To the ASCII form here, from UTF-8 whatever the locale.
    char* ascii = nullptr;
    if (idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_ALABEL_ROUNDTRIP) !=
        IDN2_OK) {
      throw Error("invalid international domain name");
    }
    const CURLUcode set = curl_url_set(handle, CURLUPART_HOST, ascii, 0);
    idn2_free(ascii);
    if (set != CURLUE_OK) throw Error("invalid international domain name");
  }
  if (bad_ipv4(host)) throw Error("invalid IPv4 address");
  url.text_ = part(handle, CURLUPART_URL);
  return url;
}

Url::Url(const Url& other)
    : scheme_(other.scheme_), text_(other.text_), handle_(other.handle_ ? curl_url_dup(other.handle_) : nullptr) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) *this = Url(other);
  return *this;
}

Url::Url(Url&& other) noexcept
    : scheme_(std::move(other.scheme_)), text_(std::move(other.text_)), handle_(std::exchange(other.handle_, nullptr)) {}

Url& Url::operator=(Url&& other) noexcept {
  if (this != &other) {
    if (handle_) curl_url_cleanup(handle_);
    scheme_ = std::move(other.scheme_);
    text_ = std::move(other.text_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Url::~Url() {
  if (handle_) curl_url_cleanup(handle_);
}

}  // namespace plugins::updater
