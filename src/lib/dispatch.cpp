/*
 * Finds a command by its exact name and settles its reply with a result or an error message.
 * list_serial_ports is answered before dispatch returns; the others move the call into a shared
 * task, which runs a body directly or prepares a job for the blocking pool. The call is moved only
 * after a name has matched, so an unknown command leaves it intact for the caller.
 */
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
using Prepare = BlockingJob (*)(webview::CommandCall&);

// A command runs its body on the runtime, or reads its arguments there and
// runs the job it prepares on the pool for blocking work.
struct Command {
  std::string_view name;
  // Each table entry sets exactly one of these two; run calls prepare unchecked when body is null.
  Body body = nullptr;
  Prepare prepare = nullptr;
};

constexpr Command kAsynchronous[] = {
    {"open_main_window", open_main_window},
    {"open_login_window", open_login_window},
    {"open_settings_window", open_settings_window},
    {"close_current_window", close_current_window},
    {"print_escpos_tcp", nullptr, print_escpos_tcp},
    {"print_escpos_serial", nullptr, print_escpos_serial},
    {"install_update", nullptr, install_update},
};

template <class Work>
void answer(webview::CommandCall& call, Work&& work) {
  try {
    call.reply.resolve(work());
  } catch (const std::exception& error) {
    call.reply.reject(error.what());
  }
}

void run(const std::shared_ptr<webview::CommandCall>& task, const Command& command) {
  if (command.body) return answer(*task, [&] { return command.body(*task); });
  BlockingJob job;
  try {
    job = command.prepare(*task);
  } catch (const std::exception& error) {
    return task->reply.reject(error.what());
  }
  // The job shares ownership of the task, so the reply outlives this function.
  task->app->spawn_blocking([task, job = std::move(job)] { answer(*task, job); });
}

}  // namespace

bool dispatch_command(webview::CommandCall& call) {
  if (call.name == "list_serial_ports") {
    answer(call, [&] { return list_serial_ports(call); });
    return true;
  }
  for (const Command& command : kAsynchronous) {
    if (call.name != command.name) continue;
    auto task = std::make_shared<webview::CommandCall>(std::move(call));
    // Capturing the entry by reference holds because the table has static storage.
    task->app->spawn([task, &command] { run(task, command); });
    return true;
  }
  return false;
}

}  // namespace pos
