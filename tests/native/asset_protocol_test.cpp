/*
 * Checks how requests are turned into embedded files: path fallbacks, media types, and the content
 * security policy sent with pages. Most tests serve from a small table, compressed with Brotli at
 * run time and built once, whose script hashes are plain markers that are easy to find in the
 * header. The last test uses the program's real table and policy instead, and recomputes the
 * SHA-256 sources from the scripts themselves.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <string>
#include <vector>

#include <webview/asset_protocol.hpp>

#include "lib/config.hpp"

namespace {

using webview::AssetTable;
using webview::EmbeddedAsset;

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Goes in as the room available and comes back as the bytes written, which the resize below
  // trims to.
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A small table of files, keyed as the build keys them.
class Table {
 public:
  explicit Table(std::vector<std::pair<std::string, std::string>> files) : files_(std::move(files)) {
    std::sort(files_.begin(), files_.end());
    // All files are compressed before any entry is made. An entry points into its packed string,
    // and growing the vector could move the strings and leave such pointers dangling.
    for (const auto& [path, data] : files_) packed_.push_back(brotli(data));
    for (size_t i = 0; i < files_.size(); ++i) {
      // An entry holds the path, the compressed bytes with their length, and the size before
      // compression.
      entries_.push_back({files_[i].first, {reinterpret_cast<const unsigned char*>(packed_[i].data()),
                                            packed_[i].size()},
                          files_[i].second.size()});
    }
    table_.entries = entries_;
    table_.script_hashes = hashes_;
    table_.pages = pages_;
  }
  const AssetTable& get() const { return table_; }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::string> packed_;
  std::vector<EmbeddedAsset> entries_;
  std::vector<std::string_view> hashes_{"'sha256-script'"};
  // Must stay declared before `pages_`, whose initializer reads it: members are initialized in
  // declaration order.
  std::vector<std::string_view> inline_{"'sha256-inline'"};
  std::vector<webview::PageScriptHashes> pages_{{"/index.html", inline_}};
  AssetTable table_;
};

// The font and image strings give their length, 12, explicitly. The font literal contains NUL
// bytes, and without the length the string would end after "wOF2".
const Table& fixture() {
  static const Table table({
      {"/index.html", "<!doctype html><title>page</title>"},
      {"/about.html", "<!doctype html><title>about</title>"},
      {"/help/index.html", "<!doctype html><title>help</title>"},
      {"/assets/index-abc.js", "console.log(1)"},
      {"/assets/index-abc.css", "body{}"},
      {"/assets/font-abc.woff2", std::string("wOF2\0\1\0\0rest", 12)},
      {"/assets/logo.png", std::string("\x89PNG\r\n\x1a\n....", 12)},
      {"/manifest.json", "{}"},
      {"/data.bin", "plain"},
      {"/space name.css", "a{}"},
  });
  return table;
}

TEST(AssetProtocol, PathsResolveWithFallbacksToThePage) {
  // Covers the root, an exact name, an added ".html", a directory's index, and percent-decoding. A
  // path that matches no file, such as "/pos/sale" or one climbing with "..", gets the main page,
  // not an error.
  const struct {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/pos/sale", "/index.html"},
      {"/about", "/about.html"},
      {"/help/", "/help/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/space%20name.css", "/space name.css"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto response = webview::serve_asset(fixture().get(), "default-src 'self'", c.request);
    // Stops at the first request without a response, since the next line dereferences it.
    ASSERT_TRUE(response) << c.request;
    EXPECT_EQ(response->path, c.served) << c.request;
  }
}

TEST(AssetProtocol, MediaTypeFromContentThenExtension) {
  // The font and the image start with their formats' signatures. "/data.bin" has neither a known
  // signature nor a telling extension and is expected as text/html; "/pos/sale" gets that type
  // through the fallback page.
  const struct {
    const char* request;
    const char* type;
  } cases[] = {
      {"/assets/font-abc.woff2", "application/font-woff"},
      {"/assets/logo.png", "image/png"},
      {"/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.css", "text/css"},
      {"/manifest.json", "application/json"},
      {"/data.bin", "text/html"},
      {"/pos/sale", "text/html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webview::serve_asset(fixture().get(), "", c.request)->media_type, c.type) << c.request;
  }
}

TEST(AssetProtocol, OnlyPagesCarryThePolicyWithScriptSources) {
  // "/x" falls back to "/index.html", the page that has an inline hash in the table. The expected
  // script-src therefore joins 'self', the table's script hash and that page's own hash.
  const auto page = webview::serve_asset(fixture().get(), "default-src 'self'; connect-src 'self' ipc:", "/x");
  ASSERT_EQ(page->headers.size(), 1u);
  EXPECT_EQ(page->headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(page->headers[0].second,
            "default-src 'self'; connect-src 'self' ipc:; script-src 'self' 'sha256-script' 'sha256-inline'");
  EXPECT_TRUE(webview::serve_asset(fixture().get(), "default-src 'self'", "/assets/index-abc.js")->headers.empty());
}

TEST(AssetProtocol, AnEmptyTableAnswersNothing) {
  // Even the fallback page is absent here, so the result is empty.
  EXPECT_FALSE(webview::serve_asset(AssetTable{}, "", "/"));
}

// Builds a CSP source as a browser compares it: the 32-byte digest becomes 44 base64 characters,
// and the buffer has room for the closing NUL.
std::string sha256_source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The page the program really serves: its policy admits every script of the
// bundle and the one inline pre-paint script, whose hash matches its bytes.
TEST(EmbeddedInterface, PagePolicyCoversEveryScript) {
  // sodium_init returns 1 when the library is already initialized, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const AssetTable& table = pos_embedded_assets();
  const auto page = webview::serve_asset(table, pos::build_context().security_policy, "/pos/sale");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->path, "/index.html");
  const std::string policy = page->headers.at(0).second;

  size_t scripts = 0;
  for (const auto& entry : table.entries) {
    if (!entry.path.ends_with(".js")) continue;
    ++scripts;
    // The hash is taken over the decompressed script, because that is the text a browser hashes.
    EXPECT_NE(policy.find(sha256_source(webview::decompress(entry))), std::string::npos) << entry.path;
  }
  EXPECT_GE(scripts, 2u);  // the interface script and the lazily loaded command-call module at least

  // [\s\S] also matches line breaks, which a dot would not, and the lazy repeat stops at the first
  // closing tag. Only a script tag without attributes matches.
  const std::regex inline_script("<script>([\\s\\S]*?)</script>");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(page->body, match, inline_script));
  EXPECT_NE(policy.find("script-src 'self' "), std::string::npos);
  // The captured text is hashed exactly as it stands between the tags; one changed space would
  // give another source.
  EXPECT_NE(policy.find(sha256_source(match[1].str())), std::string::npos);
  // The search starts at script-src, so 'unsafe-inline' in an earlier directive does not fail the
  // test.
  EXPECT_EQ(policy.find("'unsafe-inline'", policy.find("script-src")), std::string::npos);
}

}  // namespace
