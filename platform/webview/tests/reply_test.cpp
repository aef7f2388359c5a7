// Replies on a stand-in engine whose main loop the test drives: where the
// engine's own objects for a reply are used and let go of.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <webview/application.hpp>
#include <webview/backend.hpp>
#include <webview/json.hpp>

namespace {

using webview::Json;

// What an engine keeps for a page's call until it is answered; says on which
// thread it was let go of.
struct Held {
  std::mutex &mutex;
  std::optional<std::thread::id> &released_on;
  ~Held() {
    std::lock_guard lock(mutex);
    released_on = std::this_thread::get_id();
  }
};

// A main loop of its own: the page sends one command at the start, and a
// worker's wake is held until the main thread has run what it posted, as a
// worker that loses the processor at that moment would see.
class StandInEngine final : public webview::Backend {
public:
  StandInEngine(std::string command, std::mutex &mutex,
                std::optional<std::thread::id> &released_on,
                std::optional<std::string> &answered)
      : command_(std::move(command)), held_mutex_(mutex),
        released_on_(released_on), answered_(answered) {}

  void init(const webview::Context &, webview::BackendHost &host) override {
    host_ = &host;
    main_ = std::this_thread::get_id();
  }

  std::unique_ptr<webview::BackendWindow>
  create_window(const webview::WindowDescription &description,
                const std::string &bootstrap) override {
    // The bridge's key, as the page's own script holds it: `const key = "…";`.
    const auto start = bootstrap.find("const key = ") + 12;
    key_ =
        Json::parse(bootstrap.substr(start, bootstrap.find(';', start) - start))
            .get<std::string>();
    return std::make_unique<Window>(*this, description.label);
  }

  void run() override {
    if (!sent_) {
      sent_ = true;
      auto held = std::make_shared<Held>(Held{held_mutex_, released_on_});
      host_->message(
          "main",
          key_ + Json{{"cmd", command_}, {"args", Json::object()}}.dump(),
          [held, &answered = answered_](const std::string &envelope) {
            answered = envelope;
          });
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return woken_ || quit_ || closing_; });
      if (quit_)
        break;
      if (closing_) {
        closing_ = false;
        lock.unlock();
        host_->closed(label_);
        lock.lock();
        continue;
      }
      woken_ = false;
      lock.unlock();
      host_->drain();
      lock.lock();
      ++drains_;
      changed_.notify_all();
    }
    quit_ = false; // the shell runs the loop once more while its commands end
  }

  void quit() override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }

  void wake() override {
    std::unique_lock lock(mutex_);
    woken_ = true;
    changed_.notify_all();
    if (std::this_thread::get_id() == main_ || held_once_)
      return;
    held_once_ = true;
    const int seen = drains_;
    changed_.wait(lock, [&] { return drains_ > seen || quit_; });
  }

  void restore_signals() override {}

private:
  class Window final : public webview::BackendWindow {
  public:
    Window(StandInEngine &engine, std::string label) : engine_(engine) {
      engine_.label_ = std::move(label);
    }
    void show() override {}
    void focus() override {}
    void reveal(const std::string &) override {}
    void request_close() override {
      std::lock_guard lock(engine_.mutex_);
      engine_.closing_ = true;
      engine_.changed_.notify_all();
    }
    void evaluate(const std::string &) override {}

  private:
    StandInEngine &engine_;
  };

  std::string command_;
  std::mutex &held_mutex_;
  std::optional<std::thread::id> &released_on_;
  std::optional<std::string> &answered_;
  webview::BackendHost *host_ = nullptr;
  std::thread::id main_;
  std::string key_;
  std::string label_;
  bool sent_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool quit_ = false;
  bool closing_ = false;
  bool held_once_ = false;
  int drains_ = 0;
};

class Reply : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/reply-test-XXXXXX";
    home_ = mkdtemp(pattern);
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      setenv(name, (home_ / name).c_str(), 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  std::filesystem::path home_;
};

// A plugin's worker answers a page's call (as the HTTP client does when a
// connection drops): the answer reaches the page on the main thread, and what
// the engine holds for the call is let go of there too, even when the worker
// is done with the answer only after the main thread.
TEST_F(Reply, AnsweredOnAWorkerIsUsedAndLetGoOfOnTheMainThread) {
  std::mutex mutex;
  std::optional<std::thread::id> released_on;
  std::optional<std::string> answered;
  std::thread worker;

  webview::Application::Builder builder;
  builder.backend(std::make_unique<StandInEngine>("answer_elsewhere", mutex,
                                                  released_on, answered));
  builder.command_handler([&](webview::CommandCall &call) {
    if (call.name != "answer_elsewhere")
      return false;
    auto task = std::make_shared<webview::CommandCall>(std::move(call));
    worker = std::thread([task] {
      task->reply.resolve("done");
      task->app->request_close("main");
    });
    return true;
  });
  webview::Context context;
  context.identity = {"Reply test", "1.0.0", "kz.vorn.reply-test"};
  webview::WindowDescription window;
  window.label = "main";
  context.windows = {window};
  const auto ending = builder.run(std::move(context));
  worker.join();

  EXPECT_EQ(ending.code, 0);
  EXPECT_EQ(answered, R"({"ok":"done"})");
  std::lock_guard lock(mutex);
  ASSERT_TRUE(released_on.has_value());
  EXPECT_EQ(*released_on, std::this_thread::get_id());
}

} // namespace
