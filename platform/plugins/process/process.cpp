/*
 * Turns a page's "exit" and "restart" commands into calls on the application and returns false for
 * other names.
 */
#include "plugins/process.hpp"

#include <webview/application.hpp>

namespace plugins {

namespace {

class ProcessPlugin final : public webview::Plugin {
 public:
  std::string_view name() const override { return "process"; }

  bool handle(webview::CommandCall& call) override {
    if (call.name == "exit") {
      // A call without "code" exits with 0.
      const auto code = call.args.value("code", 0);
      // The reply is resolved first, so the page's request is answered before the application is
      // told to end.
      call.reply.resolve(nullptr);
      call.app->exit(code);
      return true;
    }
    if (call.name == "restart") {
      call.reply.resolve(nullptr);
      call.app->restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<webview::Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace plugins
