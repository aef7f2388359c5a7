#pragma once
// The values the program is built with.
#include <webview/assets.hpp>
#include <webview/context.hpp>

namespace pos {

inline constexpr auto kProductName = "Vorn Касса";
inline constexpr auto kVersion = "0.1.1";
inline constexpr auto kIdentifier = "kz.vorn.pos";

// The compiled-in context: identity, the start window, security policy,
// capability, plugin settings, the window icon and the embedded interface.
webview::Context build_context();

}  // namespace pos

// Generated from the interface bundle by tools/embed.
const webview::AssetTable& pos_embedded_assets();

// Generated from assets/icon/icon.svg by tools/icon: 32 x 32 RGBA.
webview::Icon pos_window_icon();
