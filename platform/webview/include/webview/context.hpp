#pragma once
// What an application is built from: identity, the windows to open at start,
// the security policy, the permissions of the pages, plugin settings, the
// window icon and assets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview/assets.hpp"

namespace webview {

struct Size {
  double width = 0;
  double height = 0;
};

struct WindowDescription {
  std::string label;
  std::string title;
  std::string page = "index.html";  // a path of the application origin
  Size size{800, 600};              // inner size, logical pixels
  std::optional<Size> min_size;
  bool resizable = true;
  bool center = false;
  bool maximized = false;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user data and log directories
};

// Which plugin commands the pages of which windows may call ("store|load").
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> permissions;

  bool allows(std::string_view window, std::string_view plugin, std::string_view command) const;
};

// An image as straight (not premultiplied) 8-bit RGBA, rows top to bottom
// without padding: width x height x 4 bytes.
struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;

  bool well_formed() const {
    return width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4;
  }
};

struct Context {
  Identity identity;
  std::vector<WindowDescription> windows;  // created when the application starts
  std::string security_policy;             // sent with every page; script-src is added when served
  Capability capability;
  nlohmann::json plugins = nlohmann::json::object();  // each plugin's settings, by plugin name
  Icon window_icon;                                   // set on every window; none when empty
  const AssetTable* assets = nullptr;
};

}  // namespace webview
