#pragma once
// How a window's requests to the application origin are answered from the asset table.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webview/assets.hpp"

namespace webview {

struct AssetResponse {
  std::string path;        // the table entry that answered
  std::string media_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

std::string percent_decode(std::string_view text);

// Media type from the content first (font files, images), then from the extension.
std::string media_type_for(std::string_view path, std::string_view content);

// The policy sent with an HTML page: the configured policy plus a script-src of
// 'self', the given nonces, every script hash and the page's inline-script hashes.
std::string page_security_policy(const AssetTable& table, std::string_view policy, std::string_view page,
                                 std::span<const std::string> nonces = {});

// Answers a request path. A path that is not in the table falls back to
// path.html, path/index.html and finally the page index.html; nullopt only when
// even that is missing.
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view policy,
                                         std::string_view request_path);

}  // namespace webview
