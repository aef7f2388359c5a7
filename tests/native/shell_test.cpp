// The shell core on the real event loop (run under Xvfb): how work reaches the
// main thread, how the program ends, and one copy per data directory.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <testing/cold_start.hpp>
#include <webview/application.hpp>
#include <webview/message_box.hpp>

#include "lib/dispatch.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::kColdStart;
using webview::Application;
using webview::Json;

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The test page asks the test for its plan, then carries it out without
// waiting for answers: ["call", command], ["wait", milliseconds] or
// ["dialog", "alert" | "confirm" | "prompt" | "print"] (opened once the plan is done);
// only ["await", command] waits for its command's answer.
constexpr auto kPage = "<!doctype html><title>shell test</title><script src=\"/test.js\"></script>";
constexpr auto kScript = R"JS((async () => {
  const shell = window.__shell__;
  const steps = await shell.invoke('test_ready', {});
  for (const [kind, value] of steps) {
    if (kind === 'wait') await new Promise((done) => setTimeout(done, value));
    else if (kind === 'await') await shell.invoke(value, {}).catch(() => {});
    else if (kind === 'dialog') setTimeout(() => (value === 'print' ? window.print() : window[value]('?')));
    else shell.invoke(value, {}).catch(() => {});
  }
})();
)JS";

struct Assets {
  Assets() {
    packed.reserve(2);  // the entries point into these strings
    for (const auto& [path, data] : {std::pair{"/index.html", kPage}, std::pair{"/test.js", kScript}}) {
      packed.push_back(brotli(data));
      entries.push_back({path,
                         {reinterpret_cast<const unsigned char*>(packed.back().data()), packed.back().size()},
                         std::string(data).size()});
    }
    table.entries = entries;
  }
  std::vector<std::string> packed;
  std::vector<webview::EmbeddedAsset> entries;
  webview::AssetTable table;
};

const webview::AssetTable& assets() {
  static const Assets built;
  return built.table;
}

// Hands the test the application and tells whether the plugins were shut down.
struct Probe final : webview::Plugin {
  explicit Probe(std::atomic<Application*>& app, std::atomic<bool>& shut) : app_(app), shut_(shut) {}
  std::string_view name() const override { return "probe"; }
  void setup(Application& app) override { app_ = &app; }
  bool handle(webview::CommandCall&) override { return false; }
  void shutdown() override {
    shut_ = true;
    std::fprintf(stderr, "plugins shut down\n");
  }
  std::atomic<Application*>& app_;
  std::atomic<bool>& shut_;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/shell-test-XXXXXX";
    home_ = mkdtemp(pattern);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      setenv(name, (home_ / name).c_str(), 1);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  webview::Context context(std::string page = "index.html") {
    webview::Context context;
    context.identity = {"Shell test", "1.0.0", "kz.vorn.shell-test"};
    webview::WindowDescription window;
    window.label = "main";
    window.page = std::move(page);
    context.windows = {window};
    context.security_policy = "default-src 'self'";
    context.assets = &assets();
    return context;
  }

  // The plan each window's page follows, by label.
  void plan(const std::string& label, Json steps) {
    std::lock_guard lock(mutex_);
    plans_[label] = std::move(steps);
  }

  // Runs an application whose pages follow their plans; the test's own
  // commands first, then the program's.
  Application::Builder::Ending run(Application::Builder builder = {}) {
    builder.plugin(std::make_unique<Probe>(app_, shut_down_));
    builder.command_handler([this](webview::CommandCall& call) {
      if (call.name == "test_ready") {
        page_asked_ = true;
        std::lock_guard lock(mutex_);
        call.reply.resolve(plans_.contains(call.window_label) ? plans_[call.window_label] : Json::array());
        return true;
      }
      if (call.name == "test_started") {
        // Answers once a test command runs: a command still queued when the
        // window closes is dropped, however long the machine took to start it.
        auto task = std::make_shared<webview::CommandCall>(std::move(call));
        task->app->spawn_blocking([this, task] {
          testing_support::eventually([this] { return started_.load(); });
          task->reply.resolve(nullptr);
        });
        return true;
      }
      if (call.name == "test_stuck") {
        // A command that runs long after its window has gone (bounded for the suite's sake).
        // Stuck once it runs: a task that has not started yet is dropped at the end.
        auto task = std::make_shared<webview::CommandCall>(std::move(call));
        task->app->spawn_blocking([this, task] {
          started_ = true;
          std::this_thread::sleep_for(60s);
          task->reply.resolve(nullptr);
        });
        return true;
      }
      if (call.name == "test_late_exit") {
        // As the update install does: progress and the exit once the download is done.
        auto task = std::make_shared<webview::CommandCall>(std::move(call));
        task->app->spawn_blocking([this, task] {
          started_ = true;
          while (!ended(*task->app)) std::this_thread::sleep_for(5ms);
          task->app->emit("progress", 1);
          try {
            task->app->exit(0);
            late_exit_ = "returned";
          } catch (const webview::Error& error) {
            late_exit_ = error.what();
          }
        });
        return true;
      }
      return pos::dispatch_command(call);
    });
    return builder.run(context());
  }

  static bool ended(Application& app) {
    try {
      app.has_window("main");
      return false;
    } catch (const webview::Error&) {
      return true;
    }
  }

  // Calls `then` on a thread of its own once `ready` holds.
  std::thread when(std::function<bool()> ready, std::function<void()> then) {
    return std::thread([ready = std::move(ready), then = std::move(then)] {
      while (!ready()) std::this_thread::sleep_for(2ms);
      then();
    });
  }

  std::filesystem::path home_;
  std::mutex mutex_;
  std::map<std::string, Json> plans_;
  std::atomic<Application*> app_{nullptr};
  std::atomic<bool> shut_down_{false};
  std::atomic<bool> started_{false};  // test_stuck or test_late_exit has begun to run
  std::atomic<bool> page_asked_{false};  // a page has asked for its plan
  std::string late_exit_;
};

TEST_F(ShellTest, WaitingForTheMainThreadAfterTheLastWindowClosedFailsAtOnce) {
  std::string outcome;
  plan("main", Json::array({Json::array({"call", "close_current_window"})}));
  std::thread worker = when([this] { return app_.load() != nullptr; }, [this, &outcome] {
    Application& app = *app_;
    // Keeps asking until the loop is gone: the ask after the end must fail, not wait.
    for (;;) {
      try {
        app.has_window("main");
      } catch (const webview::Error& error) {
        outcome = error.what();
        return;
      }
    }
  });
  run();
  worker.join();
  EXPECT_EQ(outcome, "the application has ended");
  EXPECT_TRUE(shut_down_);
}

TEST_F(ShellTest, OpeningAWindowJustAfterTheLastOneClosedEndsTheProgram) {
  // Whether the settings window is still built depends on the delay; either
  // way the program reaches the plugins' shutdown. A settings window that was
  // built closes itself.
  for (int delay : {0, 1, 2, 3, 4, 5, 6, 8}) {
    SCOPED_TRACE(delay);
    shut_down_ = false;
    app_ = nullptr;
    plan("main", Json::array({Json::array({"call", "close_current_window"}), Json::array({"wait", delay}),
                              Json::array({"call", "open_settings_window"})}));
    plan("settings", Json::array({Json::array({"call", "close_current_window"})}));
    run();
    EXPECT_TRUE(shut_down_);
  }
}

TEST_F(ShellTest, ACommandThatEndsTheProgramAfterTheWindowClosedIsToldSo) {
  plan("main", Json::array({Json::array({"call", "test_late_exit"}), Json::array({"await", "test_started"}),
                            Json::array({"call", "close_current_window"})}));
  run();
  EXPECT_EQ(late_exit_, "the application has ended");
  EXPECT_TRUE(shut_down_);
}

TEST_F(ShellTest, SigtermClosesEveryWindowAndRunReturns) {
  plan("main", Json::array({Json::array({"call", "open_settings_window"})}));
  std::thread signal = when(
      [this] {
        Application* app = app_;
        try {
          return app && app->has_window("settings");
        } catch (const webview::Error&) {
          return true;
        }
      },
      [] { kill(getpid(), SIGTERM); });
  const auto ending = run();
  signal.join();
  EXPECT_EQ(ending.code, 0);
  EXPECT_TRUE(shut_down_);
}

// The dialogs shown, asked on the main thread; none once the program has ended.
int shown_dialogs(Application& app) {
  try {
    return app.on_main([] {
      int count = 0;
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) ++count;
      }
      g_list_free(toplevels);
      return count;
    });
  } catch (const webview::Error&) {
    return 0;
  }
}

// The window system's close request (the close button) to the window a dialog is over.
void press_close_button_under_dialog(Application& app) {
  app.on_main([] {  // the dialog is shown: the program has not ended
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (!GTK_IS_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) continue;
      GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(item->data));
      if (!parent) continue;
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(parent))));
      event->any.send_event = TRUE;
      gdk_event_put(event);
      gdk_event_free(event);
      break;
    }
    g_list_free(toplevels);
  });
}

// With a script dialog or the print dialog open over the main window, SIGTERM
// (the settings window open beside it) and the main window's close button
// still end the program the regular way: the dialog is closed unanswered,
// the windows close, the plugins shut down.
TEST_F(ShellTest, NoDialogKeepsTheProgramFromEnding) {
  for (const bool signal : {true, false}) {
    for (const char* dialog : {"alert", "confirm", "prompt", "print"}) {
      SCOPED_TRACE(std::string(dialog) + (signal ? ", SIGTERM" : ", close button"));
      shut_down_ = false;
      app_ = nullptr;
      Json steps = Json::array({Json::array({"dialog", dialog})});
      if (signal) steps.insert(steps.begin(), Json::array({"call", "open_settings_window"}));
      plan("main", steps);
      std::thread end = when(
          [&] {
            Application* app = app_;
            try {
              return app && (!signal || app->has_window("settings")) && shown_dialogs(*app) > 0;
            } catch (const webview::Error&) {
              return true;  // ended before: the checks below fail
            }
          },
          [&] {
            if (signal) kill(getpid(), SIGTERM);
            else press_close_button_under_dialog(*app_);
          });
      const auto ending = run();
      end.join();
      EXPECT_EQ(ending.code, 0);
      EXPECT_TRUE(shut_down_);
    }
  }
}

// A command still running when the end is asked for does not hold the process:
// the plugins shut down and the process ends with the exit code.
TEST_F(ShellTest, SigtermEndsTheProcessWhileACommandOutlivesTheLastWindow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plan("main", Json::array({Json::array({"call", "test_stuck"}), Json::array({"await", "test_started"}),
                                  Json::array({"call", "close_current_window"})}));
        std::thread signal = when([this] { return started_ && app_ && ended(*app_); },
                                  [] { kill(getpid(), SIGTERM); });
        signal.detach();
        run();
        std::exit(3);  // never reached: the stuck command would keep run() for a minute
      },
      ::testing::ExitedWithCode(0), "plugins shut down");
}

TEST_F(ShellTest, SigtermEndsTheProcessWhileACommandRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plan("main", Json::array({Json::array({"call", "test_stuck"})}));
        std::thread signal = when([this] { return started_.load(); }, [] { kill(getpid(), SIGTERM); });
        signal.detach();
        run();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "plugins shut down");
}

TEST_F(ShellTest, ASecondCopyOnTheSameDataDirectoryBringsTheFirstForwardAndWritesNothing) {
  std::atomic<int> activations{0};
  std::string refusal;
  bool brought_forward = false;
  std::vector<std::filesystem::path> before;
  std::vector<std::filesystem::path> after;
  const auto listing = [this] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  };
  plan("main", Json::array());
  // Once the first copy's page has asked for its plan, however long the
  // engine's first start took: its files are made by then.
  std::thread second = when([this] { return page_asked_.load(); }, [&] {
    Application& first = *app_;
    std::this_thread::sleep_for(200ms);  // let the first copy settle its files
    before = listing();
    Application::Builder builder;
    try {
      builder.run(context());
    } catch (const webview::AlreadyRunning& error) {
      refusal = error.what();
      brought_forward = error.brought_forward;
    }
    after = listing();
    first.close_all();
  });
  Application::Builder builder;
  builder.on_activate([&](Application& app) {
    EXPECT_TRUE(app.has_window("main"));  // on the main thread, where windows are asked at once
    ++activations;
  });
  run(std::move(builder));
  second.join();
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(refusal, "another copy is already running with the data directory " +
                         (home_ / "XDG_DATA_HOME" / "kz.vorn.shell-test").string() +
                         "; its window was brought to the front");
  EXPECT_TRUE(brought_forward);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(shut_down_);

  // Once the first copy has ended, the directory is free again.
  shut_down_ = false;
  plan("main", Json::array({Json::array({"call", "close_current_window"})}));
  run();
  EXPECT_TRUE(shut_down_);
}

// The activation socket's name of the copy running in this process, as the kernel lists it.
std::string activation_name() {
  std::set<std::string> own;  // this process's sockets, by inode
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:[")) own.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, path;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
    if (own.contains(inode) && path.starts_with("@kz.vorn.shell-test.instance.")) return path.substr(1);
  }
  return {};
}

// Another local user binds the activation socket's name before the program
// starts and answers "ok" to whoever connects. A later start neither asks it
// nor believes it, and says whose the name is.
TEST_F(ShellTest, AnActivationSocketOfAnotherUserIsNeitherAskedNorBelieved) {
  if (geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root (setresuid)";
  constexpr uid_t kOther = 65534;
  std::string name;
  plan("main", Json::array());
  std::thread learn = when([this] { return app_.load() != nullptr; }, [&] {
    while ((name = activation_name()).empty()) std::this_thread::sleep_for(2ms);
    app_.load()->close_all();
  });
  run();
  learn.join();
  ASSERT_FALSE(name.empty());

  int ready[2];
  int heard[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(heard), 0);
  const pid_t impostor = fork();
  ASSERT_GE(impostor, 0);
  if (impostor == 0) {
    if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    for (;;) {
      const int peer = accept(fd, nullptr, nullptr);
      if (peer < 0) continue;
      send(peer, "ok\n", 3, MSG_NOSIGNAL);  // the caller may have gone already
      char request[64];
      const ssize_t got = read(peer, request, sizeof request);  // until the caller hangs up
      if (got > 0 && write(heard[1], request, static_cast<size_t>(got)) != got) _exit(6);
      close(peer);
    }
  }
  close(ready[1]);
  close(heard[1]);
  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1) << "the other user's process could not bind the name";
  close(ready[0]);

  std::string refusal;
  bool brought_forward = true;
  plan("main", Json::array());
  app_ = nullptr;  // the copy of the first run has gone: wait for the next one
  std::thread second = when([this] { return app_.load() != nullptr; }, [&] {
    Application& first = *app_;
    Application::Builder builder;
    try {
      builder.run(context());
    } catch (const webview::AlreadyRunning& error) {
      refusal = error.what();
      brought_forward = error.brought_forward;
    }
    first.close_all();
  });
  run();
  second.join();
  kill(impostor, SIGKILL);
  waitpid(impostor, nullptr, 0);
  EXPECT_EQ(refusal, "another copy is already running with the data directory " +
                         (home_ / "XDG_DATA_HOME" / "kz.vorn.shell-test").string() +
                         "; its window could not be brought to the front: the activation socket's name is held by "
                         "another user (uid 65534)");
  EXPECT_FALSE(brought_forward);
  char asked[64];
  EXPECT_EQ(read(heard[0], asked, sizeof asked), 0) << "the other user's socket was asked";
  close(heard[0]);
}

// Shown with nothing else running: a modal window with the texts given and
// one button, which closes it.
TEST(MessageBox, ShowsAModalWindowWithItsTextsUntilItsButtonIsPressed) {
  struct Seen {
    bool mapped = false;
    bool modal = false;
    std::string title, text, detail, button;
    int looks = 0;
    gpointer window = nullptr;  // cleared when the window is destroyed
  } seen;
  g_timeout_add(
      20,
      [](gpointer data) -> gboolean {
        auto& seen = *static_cast<Seen*>(data);
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
          if (GTK_IS_MESSAGE_DIALOG(item->data)) found = GTK_WIDGET(item->data);
        }
        g_list_free(windows);
        if (!found) return G_SOURCE_CONTINUE;
        // A minute to be mapped (a first start beside the other suites can be
        // that slow), then closed anyway, so the suite fails rather than waits.
        if (!gtk_widget_get_mapped(found) && ++seen.looks < kColdStart / 20ms) return G_SOURCE_CONTINUE;
        seen.window = found;
        g_object_add_weak_pointer(G_OBJECT(found), &seen.window);
        seen.mapped = gtk_widget_get_mapped(found);
        seen.modal = gtk_window_get_modal(GTK_WINDOW(found));
        seen.title = gtk_window_get_title(GTK_WINDOW(found));
        gchar* text = nullptr;
        gchar* detail = nullptr;
        g_object_get(found, "text", &text, "secondary-text", &detail, nullptr);
        seen.text = text ? text : "";
        seen.detail = detail ? detail : "";
        g_free(text);
        g_free(detail);
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(found), GTK_RESPONSE_CLOSE);
        if (button) {
          seen.button = gtk_button_get_label(GTK_BUTTON(button));
          gtk_button_clicked(GTK_BUTTON(button));
        } else {
          gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_CLOSE);
        }
        return G_SOURCE_REMOVE;
      },
      &seen);
  const bool shown = webview::show_message_box(
      {"Shell test", "The register did not start.", "cannot open /data/instance.lock: Read-only file system", "Close"});
  g_source_remove_by_user_data(&seen);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(seen.mapped) << "the window was not mapped within " << kColdStart.count() << " s";
  EXPECT_TRUE(seen.modal);
  EXPECT_EQ(seen.title, "Shell test");
  EXPECT_EQ(seen.text, "The register did not start.");
  EXPECT_EQ(seen.detail, "cannot open /data/instance.lock: Read-only file system");
  EXPECT_EQ(seen.button, "Close");
  EXPECT_EQ(seen.window, nullptr) << "the window stays after it was closed";
}

}  // namespace
