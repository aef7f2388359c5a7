#pragma once
#include <string>
#include <string_view>

#include "webview/command.hpp"

namespace webview {

// A native facility that pages call as "plugin:<name>|<command>".
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once on the main thread before the first window is built.
  virtual void setup(Application&) {}
  // Takes a call the capability admitted (call.name is the bare command);
  // false when the plugin has no such command.
  virtual bool handle(CommandCall& call) = 0;
  // Script placed in every page before the page's own scripts (may be empty).
  virtual std::string page_script() const { return {}; }
  // Called on the main thread after the last window has closed.
  virtual void shutdown() {}
};

}  // namespace webview
