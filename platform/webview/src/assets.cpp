/*
 * Looks up entries in the embedded asset table and unpacks them with Brotli.
 */
#include "webview/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace webview {

// Binary search, so entries must be sorted by path in string_view's own order; otherwise an asset
// that is present can be missed.
const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  const auto it = std::lower_bound(entries.begin(), entries.end(), path,
                                   [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
  return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::span<const std::string_view> AssetTable::inline_hashes(std::string_view page) const {
  for (const auto& entry : pages) {
    if (entry.path == page) return entry.hashes;
  }
  return {};
}

std::string decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  size_t size = out.size();
  // size goes in as the buffer's capacity and comes back as the bytes written, so output shorter
  // than asset.size is rejected as well.
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    throw std::runtime_error("corrupt embedded asset " + std::string(asset.path));
  }
  return out;
}

}  // namespace webview
