#include "webview/application.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>

#include "instance.hpp"
#include "webview/backend.hpp"
#include "webview/json.hpp"

namespace webview {

namespace {

constexpr auto kShellVersion = "1.0.0";
constexpr auto kUndeliverable = "runtime error: failed to send message to the webview";

// Placed in every page before its own scripts: the one global through which the
// page calls commands and hears events. Its presence tells the page it runs in the shell.
// The channel is visible to every frame of a page; only messages that carry
// the key, which lives in this closure of the main frame alone, are taken.
constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.shell;
  const key = __KEY__;
  const listeners = new Map();
  const bridge = Object.freeze({
    label: __LABEL__,
    invoke(cmd, args = {}) {
      return channel.postMessage(key + JSON.stringify({ cmd, args })).then((envelope) => {
        const answer = JSON.parse(envelope);
        if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
        return answer.ok;
      });
    },
    listen(event, handler) {
      let handlers = listeners.get(event);
      if (!handlers) listeners.set(event, (handlers = new Set()));
      const entry = (payload) => handler(payload);
      handlers.add(entry);
      return () => { handlers.delete(entry); };
    },
  });
  Object.defineProperty(window, '__shell__', { value: bridge });
  Object.defineProperty(window, '__shell_deliver__', {
    value(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    },
  });
})();
)JS";

constexpr auto kSignalGrace = std::chrono::seconds(1);
constexpr auto kForeignSender = "commands are only available to the application";

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// 128 random bits as hex.
std::string random_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("no random source for the command channel");
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (unsigned char byte : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

// Compares without stopping at the first difference.
bool starts_with_key(std::string_view text, std::string_view key) {
  if (key.empty() || text.size() < key.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < key.size(); ++i) difference |= static_cast<unsigned char>(text[i] ^ key[i]);
  return difference == 0;
}

// What pages may ask of the application itself.
class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(CommandCall& call) override {
    const Identity& identity = call.app->context().identity;
    if (call.name == "version") call.reply.resolve(identity.version);
    else if (call.name == "name") call.reply.resolve(identity.product_name);
    else if (call.name == "identifier") call.reply.resolve(identity.identifier);
    else if (call.name == "shell_version") call.reply.resolve(kShellVersion);
    else if (call.name == "bundle_type") call.reply.resolve(nullptr);
    else if (call.name == "page_ready") {
      const Json& background = call.args.contains("background") ? call.args["background"] : Json();
      call.app->reveal(call.window_label, background.is_string() ? background.get<std::string>() : "");
      call.reply.resolve(nullptr);
    } else return false;
    return true;
  }
};

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace

bool Capability::allows(std::string_view window, std::string_view plugin, std::string_view command) const {
  if (std::find(windows.begin(), windows.end(), window) == windows.end()) return false;
  const std::string wanted = std::string(plugin) + "|" + std::string(command);
  return std::find(permissions.begin(), permissions.end(), wanted) != permissions.end();
}

class Application::Host final : public BackendHost {
 public:
  explicit Host(Application& app) : app_(app) {}
  std::optional<AssetResponse> serve(const std::string& path) override {
    if (!app_.context_.assets) return std::nullopt;
    auto response = serve_asset(*app_.context_.assets, app_.context_.security_policy, path);
    if (response && response->path != path) spdlog::debug("asset {} answered with {}", path, response->path);
    return response;
  }
  void message(const std::string& label, const std::string& text,
               std::function<void(const std::string&)> answer) override {
    Reply reply = app_.reply_on_main(std::move(answer));
    if (!starts_with_key(text, app_.channel_key_)) return reply.reject(kForeignSender);
    app_.handle_message(label, text.substr(app_.channel_key_.size()), std::move(reply));
  }
  void closed(const std::string& label) override { app_.window_closed(label); }
  void drain() override { app_.drain(); }
  void terminate() override { app_.terminate(); }

 private:
  Application& app_;
};

Application::Application(Context context, std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
                         std::unique_ptr<Backend> backend, std::function<void(Application&)> activate)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      backend_(std::move(backend)),
      host_(std::make_unique<Host>(*this)),
      activate_(std::move(activate)),
      channel_key_(random_key()) {}

Application::~Application() = default;

void Application::run() {
  main_thread_ = std::this_thread::get_id();
  startup_mark("shell");
  // Before anything is written: a second copy on this data directory stops here.
  instance_ = std::make_unique<Instance>(data_dir(), context_.identity.identifier);
  try {
    backend_->init(context_, *host_);  // before the pools: the engine sets up the locale while no other thread runs
    startup_mark("engine");
    runtime_ = std::make_unique<asio::thread_pool>(std::max(2u, std::thread::hardware_concurrency()));
    blocking_ = std::make_unique<asio::thread_pool>(8);
    for (auto& plugin : plugins_) plugin->setup(*this);
    startup_mark("plugins");
    for (const auto& description : context_.windows) create_window(description);
    startup_mark("windows");
  } catch (...) {
    std::lock_guard lock(posted_mutex_);
    ended_ = true;
    throw;
  }
  instance_->listen([this] {
    on_main([this] {
      if (activate_) activate_(*this);
    });
  });
  if (!windows_.empty()) backend_->run();
  finish();
}

// After the loop: no window is left. Work queued for the main thread is
// dropped (a worker waiting for it fails at once), commands not yet started
// are dropped, the running ones are awaited while signals are still served,
// then the plugins shut down.
void Application::finish() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    ended_ = true;
    dropped.swap(posted_);
  }
  dropped.clear();
  runtime_->stop();
  blocking_->stop();
  std::mutex done_mutex;
  std::condition_variable done;
  std::thread joiner([&] {
    runtime_->join();
    blocking_->join();
    {
      std::lock_guard lock(done_mutex);
      workers_done_ = true;
    }
    done.notify_all();
    backend_->wake();
  });
  winding_down_ = true;
  if (terminating_) {
    // Ended by a signal: running commands get a moment, not an unbounded wait.
    std::unique_lock lock(done_mutex);
    done.wait_for(lock, kSignalGrace, [this] { return workers_done_.load(); });
  } else if (!workers_done_) {
    backend_->run();  // until the commands are done or a signal comes
  }
  if (!workers_done_) {
    // Asked to end while commands still run: what the plugins hold is saved,
    // and the process ends here, leaving those commands behind.
    spdlog::warn("ending while commands still run");
    backend_->restore_signals();
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->shutdown();
    std::fflush(nullptr);
    std::_Exit(exit_code_.load());
  }
  joiner.join();
  runtime_.reset();  // the commands that never started, with their replies
  blocking_.reset();
  std::vector<std::function<void()>> refused;
  {
    std::lock_guard lock(posted_mutex_);
    refused.swap(refused_);
  }
  refused.clear();
  instance_.reset();
  backend_->restore_signals();
  for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) (*it)->shutdown();
}

void Application::terminate() {
  // Said in the log: a program ended from outside otherwise looks like one whose windows were closed.
  if (!terminating_) spdlog::info("asked to end by a signal: closing the windows");
  terminating_ = true;
  if (winding_down_) return backend_->quit();
  close_all();
}

namespace {

std::filesystem::path xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / fallback;
}

}  // namespace

std::filesystem::path Application::data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share") / context_.identity.identifier;
}

std::filesystem::path Application::log_dir() const {
  return xdg_dir("XDG_STATE_HOME", ".local/state") / context_.identity.identifier / "logs";
}

Plugin* Application::plugin(std::string_view name) const {
  for (const auto& plugin : plugins_) {
    if (plugin->name() == name) return plugin.get();
  }
  return nullptr;
}

BackendWindow& Application::window(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) throw Error(kUndeliverable);
  return *it->second;
}

bool Application::has_window(const std::string& label) {
  return on_main([&] { return windows_.contains(label); });
}

void Application::create_window(const WindowDescription& description) {
  on_main([&] {
    if (windows_.contains(description.label)) {
      throw Error("a window with label `" + description.label + "` already exists");
    }
    auto window = backend_->create_window(description, page_bootstrap(description.label));
    windows_.emplace(description.label, std::move(window));
  });
}

void Application::show(const std::string& label) {
  on_main([&] { window(label).show(); });
}

void Application::reveal(const std::string& label, const std::string& background) {
  on_main([&] { window(label).reveal(background); });
}

void Application::focus(const std::string& label) {
  on_main([&] { window(label).focus(); });
}

void Application::request_close(const std::string& label) {
  on_main([&] { window(label).request_close(); });
}

void Application::close_all() {
  on_main([&] {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    for (const auto& label : labels) {
      if (const auto it = windows_.find(label); it != windows_.end()) it->second->request_close();
    }
  });
}

void Application::exit(int code) {
  exit_code_ = code;
  close_all();
}

void Application::restart() {
  restart_ = true;
  close_all();
}

void Application::emit(const std::string& event, const Json& payload) {
  const std::string script =
      "window.__shell_deliver__ && window.__shell_deliver__(" + json_text(event) + ", " + json_text(payload) + ");";
  post([this, script] {
    for (auto& [label, window] : windows_) window->evaluate(script);
  });
}

void Application::post(std::function<void()> work) { enqueue(std::move(work)); }

bool Application::enqueue(std::function<void()> work) {
  {
    std::lock_guard lock(posted_mutex_);
    if (ended_) {
      // Never run; destroyed on the main thread, where what it holds belongs.
      refused_.push_back(std::move(work));
      return false;
    }
    posted_.push_back(std::move(work));
  }
  backend_->wake();
  return true;
}

void Application::drain() {
  std::deque<std::function<void()>> batch;
  std::vector<std::function<void()>> refused;
  {
    std::lock_guard lock(posted_mutex_);
    batch.swap(posted_);
    refused.swap(refused_);
  }
  refused.clear();
  draining_ = true;
  while (!batch.empty()) {
    {
      std::lock_guard lock(posted_mutex_);
      if (ended_) break;  // the rest is dropped below
    }
    auto work = std::move(batch.front());
    batch.pop_front();
    work();
  }
  draining_ = false;
  batch.clear();
  if (winding_down_ && workers_done_) backend_->quit();
}

// After the end the pools are gone and a task is dropped (its reply rejects the call).
void Application::spawn(std::function<void()> task) {
  if (runtime_) asio::post(*runtime_, std::move(task));
}

void Application::spawn_blocking(std::function<void()> task) {
  if (blocking_) asio::post(*blocking_, std::move(task));
}

// `answer` holds the engine's own objects (the page's reply and context): it
// is called and destroyed on the main thread only. A reply answered on another
// thread hands it over to the posted work instead of keeping a copy, whose end
// there could come last and release those objects off the main thread.
Reply Application::reply_on_main(std::function<void(const std::string&)> answer) {
  return Reply([this, answer = std::move(answer)](bool ok, std::string payload) mutable {
    std::string envelope = ok ? "{\"ok\":" + payload + "}" : json_text(Json{{"err", payload}});
    // Answered on the main thread with nothing queued before it (a command
    // that answers at once): handed over now, saving a turn of the loop.
    bool now = false;
    if (on_main_thread() && !draining_) {
      std::lock_guard lock(posted_mutex_);
      now = !ended_ && posted_.empty();
    }
    if (now) return answer(envelope);
    post([answer = std::move(answer), envelope = std::move(envelope)] { answer(envelope); });
  });
}

void Application::handle_message(const std::string& label, const std::string& text, Reply reply) {
  const Json message = parse_json_limited_or_discarded(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply.reject("invalid command message");
    return;
  }
  const std::string command = message["cmd"].get<std::string>();
  CommandCall call{command, message.value("args", Json::object()), label, this, std::move(reply)};
  if (call.args.is_null()) call.args = Json::object();
  if (!call.args.is_object()) {
    call.reply.reject("invalid command arguments for `" + command + "`: expected an object");
    return;
  }
  const std::string not_found = "Command " + command + " not found";
  try {
    if (!command.starts_with("plugin:")) {
      if (!handler_ || !handler_(call)) call.reply.reject(not_found);
      return;
    }
    const auto bar = command.find('|');
    if (bar == std::string::npos) return call.reply.reject(not_found);
    const std::string plugin_name = command.substr(7, bar - 7);
    call.name = command.substr(bar + 1);
    if (!context_.capability.allows(label, plugin_name, call.name)) {
      return call.reply.reject(command + " not allowed for the window `" + label + "`");
    }
    const auto plugin = std::find_if(plugins_.begin(), plugins_.end(),
                                     [&](const auto& p) { return p->name() == plugin_name; });
    if (plugin == plugins_.end() || !(*plugin)->handle(call)) call.reply.reject(not_found);
  } catch (const std::exception& error) {
    call.reply.reject(error.what());
  }
}

void Application::window_closed(const std::string& label) {
  const std::string closed = label;  // `label` belongs to the window that goes with it
  windows_.erase(label);
  if (!windows_.empty()) return;
  spdlog::info("the last window (`{}`) has closed: ending", closed);
  // The last window is gone: the program ends, and nothing waits for the loop any more.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    ended_ = true;
    dropped.swap(posted_);
  }
  dropped.clear();
  backend_->quit();
}

std::string Application::page_bootstrap(const std::string& label) const {
  std::string script(kBridgeScript);
  for (const auto& [marker, value] : {std::pair{std::string("__KEY__"), json_text(channel_key_)},
                                      std::pair{std::string("__LABEL__"), json_text(label)}}) {
    script.replace(script.find(marker), marker.size(), value);
  }
  for (const auto& plugin : plugins_) script += plugin->page_script();
  return script;
}

Application::Builder::Builder() = default;
Application::Builder::Builder(Builder&&) noexcept = default;
Application::Builder& Application::Builder::operator=(Builder&&) noexcept = default;
Application::Builder::~Builder() = default;

Application::Builder& Application::Builder::plugin(std::unique_ptr<Plugin> plugin) {
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == plugin->name(); });
  plugins_.push_back(std::move(plugin));
  return *this;
}

Application::Builder& Application::Builder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Application::Builder& Application::Builder::automation(bool enabled) {
  automation_ = enabled;
  return *this;
}

Application::Builder& Application::Builder::on_activate(std::function<void(Application&)> activate) {
  activate_ = std::move(activate);
  return *this;
}

Application::Builder& Application::Builder::backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  return *this;
}

Application::Builder::Ending Application::Builder::run(Context context) {
  // The application's own commands ("plugin:app|version", …) come first unless replaced.
  if (std::none_of(plugins_.begin(), plugins_.end(), [](const auto& p) { return p->name() == "app"; })) {
    plugins_.insert(plugins_.begin(), make_app_plugin());
  }
  Application app(std::move(context), std::move(plugins_), std::move(handler_),
                  backend_ ? std::move(backend_) : make_backend(automation_),
                  std::move(activate_));
  app.run();
  return {app.exit_code_.load(), app.restart_.load()};
}

}  // namespace webview
