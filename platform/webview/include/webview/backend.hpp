#pragma once
// The seam between the application shell and one web-view engine.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webview/asset_protocol.hpp"
#include "webview/command.hpp"
#include "webview/context.hpp"

namespace webview {

// What a backend asks of the shell. Called on the main thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;
  virtual std::optional<AssetResponse> serve(const std::string& path) = 0;
  // A page's command message; `answer` takes the reply envelope and must be called on the main thread.
  virtual void message(const std::string& label, const std::string& text,
                       std::function<void(const std::string& envelope)> answer) = 0;
  virtual void closed(const std::string& label) = 0;
  virtual void drain() = 0;     // run the work posted to the main thread
  virtual void terminate() = 0;  // the process was asked to end (SIGTERM, SIGINT)
};

class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  // A window is built hidden and shown once its page has drawn its first
  // screen (or after a deadline). `background` is the page's own background
  // as "#rrggbb" (or empty), painted until the page's first frame arrives.
  virtual void reveal(const std::string& background) = 0;
  virtual void request_close() = 0;
  virtual void evaluate(const std::string& script) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Throws Error when the engine cannot start.
  virtual void init(const Context& context, BackendHost& host) = 0;
  // Builds a window whose page gets `bootstrap` before any of its own scripts. Throws Error.
  virtual std::unique_ptr<BackendWindow> create_window(const WindowDescription& description,
                                                       const std::string& bootstrap) = 0;
  virtual void run() = 0;   // the event loop, until quit()
  virtual void quit() = 0;
  virtual void wake() = 0;  // thread-safe: have the main thread call BackendHost::drain
  // Hands SIGTERM and SIGINT back to the system (they end the process at
  // once), for the last steps after the loop.
  virtual void restore_signals() = 0;
};

std::unique_ptr<Backend> make_backend(bool automation);

// For the start-up benchmark: when STARTUP_PROBE_START_NS holds the
// CLOCK_MONOTONIC time of the process's start in nanoseconds, writes
// "startup-mark <what> <ms since then>" to standard error; else nothing.
void startup_mark(const char* what);

}  // namespace webview
