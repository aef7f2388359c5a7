#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <plugins/http.hpp>
#include <plugins/log.hpp>
#include <plugins/os.hpp>
#include <plugins/process.hpp>
#include <plugins/store.hpp>
#include <plugins/updater.hpp>
#include <webview/application.hpp>
#include <webview/message_box.hpp>

#include "lib/config.hpp"
#include "lib/dispatch.hpp"
#include "lib/start_failure.hpp"
#include "printing/printing.hpp"

namespace pos {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalExit = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

// The context is built on a thread of its own with an 8 MiB stack, and is
// complete before the first window exists.
webview::Context build_context_on_thread() {
  struct Job {
    std::optional<webview::Context> context;
    std::string error;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto& job = *static_cast<Job*>(data);
        pthread_setname_np(pthread_self(), "build-context");
        try {
          job.context = build_context();
        } catch (const std::exception& error) {
          job.error = error.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!job.context) fatal("building the compiled-in context failed: " + job.error);
  return std::move(*job.context);
}

// A later start on the same data directory brings the cashier's window forward:
// the main window when there is one, else the login window.
void bring_forward(webview::Application& app) {
  for (const char* label : {"main", "login"}) {
    if (!app.has_window(label)) continue;
    app.show(label);
    app.focus(label);
    return;
  }
}

// A start failure is shown in `failure_window` as well as on standard error.
void run_shell(bool automation, const FailureWindow& failure_window, const AutomationOptions& test = {}) {
  // The user's locale, taken once while this is the only thread.
  std::setlocale(LC_ALL, "");
  webview::Application::Builder builder;
  plugins::HttpTimeouts http_timeouts;
  if (test.http_inactivity.count() > 0) http_timeouts.inactivity = test.http_inactivity;
  builder.plugin(plugins::make_http_plugin(http_timeouts));
  builder.plugin(plugins::make_store_plugin());
  builder.plugin(plugins::make_os_plugin());
  builder.plugin(plugins::make_process_plugin());
  plugins::updater::UpdaterOptions updater;
  updater.ca_file = test.update_ca_file;
  builder.plugin(plugins::updater::make_updater_plugin(std::move(updater)));
  builder.plugin(plugins::make_log_plugin(spdlog::level::info));
  builder.command_handler(dispatch_command).automation(automation).on_activate(bring_forward);
  webview::Context context = build_context_on_thread();
  if (!test.update_pubkey.empty()) context.plugins["updater"]["pubkey"] = test.update_pubkey;
  if (!test.frame_source.empty()) context.security_policy += "; frame-src 'self' " + test.frame_source;
  webview::Application::Builder::Ending ending;
  try {
    ending = builder.run(std::move(context));
  } catch (const webview::AlreadyRunning& error) {
    // The running copy's window came to the front: the cashier has the till before them.
    report_start_failure(error.what(), error.brought_forward ? FailureWindow() : failure_window);
    std::_Exit(kFatalExit);
  } catch (const std::exception& error) {
    report_start_failure(error.what(), failure_window);
    std::_Exit(kFatalExit);
  }
  if (ending.restart) {
    char* const argv[] = {const_cast<char*>("/proc/self/exe"), nullptr};
    execv("/proc/self/exe", argv);
  }
  if (ending.code != 0) std::exit(ending.code);
}

}  // namespace

void main_entry() { run(); }

void run() { run_shell(false, webview::show_message_box); }

void run_for_automation(const AutomationOptions& options) {
  if (!options.device_tree.empty()) set_device_tree(options.device_tree);
  // Nothing waits for a cashier to close a window: the failure goes to standard error only.
  run_shell(true, {}, options);
}

}  // namespace pos
