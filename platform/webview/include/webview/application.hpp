#pragma once
// The application shell: a registry of windows keyed by label, the command
// channel between pages and native code, events, and the event loop.
// Nothing here knows the web-view engine; a Backend does.
#include <functional>
#include <future>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "webview/command.hpp"
#include "webview/context.hpp"
#include "webview/plugin.hpp"

namespace asio {
class thread_pool;
}

namespace webview {

class Backend;
class BackendWindow;

// The refusal of a start while another copy runs on the same data directory.
struct AlreadyRunning : Error {
  AlreadyRunning(const std::string& text, bool brought_forward) : Error(text), brought_forward(brought_forward) {}
  bool brought_forward;  // the running copy was asked to come forward and did
};

class Application {
 public:
  class Builder;
  ~Application();

  const Context& context() const { return context_; }

  // The per-user directories named by the identifier: data ($XDG_DATA_HOME or
  // ~/.local/share, then the identifier) and logs ($XDG_STATE_HOME or
  // ~/.local/state, then the identifier, then "logs").
  std::filesystem::path data_dir() const;
  std::filesystem::path log_dir() const;

  // A registered plugin by name, for native code that works with one
  // (null when there is none).
  Plugin* plugin(std::string_view name) const;

  // Window operations. Callable from any thread: they run on the main thread,
  // and failures throw Error with the shell's text.
  bool has_window(const std::string& label);
  void create_window(const WindowDescription& description);
  void show(const std::string& label);
  void focus(const std::string& label);
  // The page of the window has drawn its first screen: the window, built
  // hidden, is shown with the page's background ("#rrggbb" or empty).
  void reveal(const std::string& label, const std::string& background);
  // A close request, as if the user pressed the window's close button.
  void request_close(const std::string& label);
  void close_all();

  // Ends the program the regular way: every window is asked to close, and
  // when the loop has ended Builder::run reports the code (or the restart).
  void exit(int code);
  void restart();

  // Sends an event to every window's page, in order.
  void emit(const std::string& event, const Json& payload);

  // Runs work on the main thread. Once the last window has closed, work is
  // no longer run: it is dropped (on the main thread).
  void post(std::function<void()> work);
  // Runs work on the main thread and waits for its result; from the main
  // thread itself, at once. Throws Error when the application has ended
  // before the work ran, so no caller waits for a loop that is gone.
  template <class F>
  auto on_main(F work) -> std::invoke_result_t<F>;

  // Where command bodies run: the asynchronous runtime, and the pool for
  // blocking work (one task per call).
  void spawn(std::function<void()> task);  // copyable work; wrap move-only state in a shared_ptr
  void spawn_blocking(std::function<void()> task);

 private:
  friend class Builder;
  class Host;
  class Instance;
  Application(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
              std::unique_ptr<Backend> backend, std::function<void(Application&)> activate);
  void run();
  void finish();
  void terminate();
  bool enqueue(std::function<void()> work);  // false once ended: the work is dropped on the main thread
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  BackendWindow& window(const std::string& label);
  void handle_message(const std::string& label, const std::string& text, Reply reply);
  Reply reply_on_main(std::function<void(const std::string&)> answer);
  void window_closed(const std::string& label);
  void drain();
  std::string page_bootstrap(const std::string& label) const;

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Host> host_;
  std::map<std::string, std::unique_ptr<BackendWindow>> windows_;  // main thread only
  std::thread::id main_thread_;
  std::function<void(Application&)> activate_;
  std::unique_ptr<Instance> instance_;
  std::string channel_key_;  // known only to the bridge in the main frame of the application's pages
  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::function<void()>> refused_;  // posted after the end, destroyed on the main thread
  bool ended_ = false;  // guarded by posted_mutex_: no more main-thread work is taken
  bool winding_down_ = false;  // main thread: the loop has ended, running commands are awaited
  bool draining_ = false;      // main thread: work posted earlier is being run
  std::atomic<bool> workers_done_{false};
  std::atomic<bool> terminating_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_{false};
  std::unique_ptr<asio::thread_pool> runtime_;
  std::unique_ptr<asio::thread_pool> blocking_;
};

class Application::Builder {
 public:
  Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;
  ~Builder();
  // Registers a plugin; one of the same name is removed first, the new one goes last.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& command_handler(CommandHandler handler);
  // Lets a WebDriver session drive the windows (test builds only).
  Builder& automation(bool enabled);
  // Only one copy runs per data directory. A later start asks the running
  // copy to come forward (`activate`, called on its main thread) and fails
  // with Error without writing anything.
  Builder& on_activate(std::function<void(Application&)> activate);
  // Runs on this backend instead of the engine's own (for checks of the shell core).
  Builder& backend(std::unique_ptr<Backend> backend);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  struct Ending {
    int code = 0;          // as asked through Application::exit
    bool restart = false;  // Application::restart was asked
  };

  // Builds the application and runs its event loop until the last window has
  // closed, then waits for the commands still running and shuts the plugins
  // down. Throws Error when the application cannot be built or run
  // (AlreadyRunning when another copy runs on the same data directory). SIGTERM and SIGINT
  // close every window; once the loop has ended they stop the wait for
  // running commands: the plugins shut down and the process ends at once
  // with the exit code, without returning.
  Ending run(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::function<void(Application&)> activate_;
  bool automation_ = false;
  std::unique_ptr<Backend> backend_;
};

template <class F>
auto Application::on_main(F work) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return work();
  // Only the queued work owns the task: work dropped at the end breaks the
  // promise, and the waiter below fails at once.
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
  auto result = task->get_future();
  if (!enqueue([task = std::move(task)] { (*task)(); })) throw Error("the application has ended");
  try {
    return result.get();
  } catch (const std::future_error&) {  // the event loop ended before the work ran
    throw Error("the application has ended");
  }
}

}  // namespace webview
