#include "lib/dispatch.hpp"

#include <memory>
#include <string_view>

#include <webview/application.hpp>

#include "printing/printing.hpp"
#include "updates/install.hpp"
#include "windows/windows.hpp"

namespace pos {

namespace {

using Body = webview::Json (*)(webview::CommandCall&);

struct Command {
  std::string_view name;
  Body body;
};

constexpr Command kAsynchronous[] = {
    {"open_main_window", open_main_window},
    {"open_login_window", open_login_window},
    {"open_settings_window", open_settings_window},
    {"close_current_window", close_current_window},
    {"print_escpos_tcp", print_escpos_tcp},
    {"print_escpos_serial", print_escpos_serial},
    {"install_update", install_update},
};

void answer(webview::CommandCall& call, Body body) {
  try {
    call.reply.resolve(body(call));
  } catch (const std::exception& error) {
    call.reply.reject(error.what());
  }
}

}  // namespace

bool dispatch_command(webview::CommandCall& call) {
  if (call.name == "list_serial_ports") {
    answer(call, list_serial_ports);
    return true;
  }
  for (const Command& command : kAsynchronous) {
    if (call.name != command.name) continue;
    auto task = std::make_shared<webview::CommandCall>(std::move(call));
    task->app->spawn([task, body = command.body] { answer(*task, body); });
    return true;
  }
  return false;
}

}  // namespace pos
