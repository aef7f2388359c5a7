#pragma once
// The compiled-in web assets: brotli-compressed files keyed by absolute path,
// with the CSP hash sources of the script files and of each page's inline scripts.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace webview {

struct EmbeddedAsset {
  std::string_view path;                   // "/index.html", "/assets/index-….js"
  std::span<const unsigned char> brotli;   // the compressed bytes
  std::size_t size;                        // decompressed size
};

struct PageScriptHashes {
  std::string_view path;                   // the page
  std::span<const std::string_view> hashes;  // 'sha256-…' of each inline script
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;  // sorted by path
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> pages;

  const EmbeddedAsset* find(std::string_view path) const;
  std::span<const std::string_view> inline_hashes(std::string_view page) const;
};

// The asset's original bytes; throws std::runtime_error on a corrupt entry.
std::string decompress(const EmbeddedAsset& asset);

}  // namespace webview
