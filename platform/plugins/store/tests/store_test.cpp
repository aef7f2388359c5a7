#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <plugins/store.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <testing/cold_start.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plugins::StorePlugin;
using webview::Json;
using testing_support::eventually;
using testing_support::kColdStart;

// Calls a command as the shell does and waits for the answer.
struct Answer {
  bool ok = false;
  Json value;         // when ok
  std::string error;    // otherwise
};

std::future<Answer> send(webview::Plugin& plugin, const std::string& name, Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  webview::CommandCall call;
  call.name = name;
  call.args = std::move(args);
  call.window_label = "main";
  call.reply = webview::Reply([promise](bool ok, std::string payload) {
    if (ok) promise->set_value({true, Json::parse(payload), {}});
    else promise->set_value({false, nullptr, std::move(payload)});
  });
  if (!plugin.handle(call)) throw std::logic_error("no such command: " + name);
  return answer;
}

Answer wait(std::future<Answer> answer) {
  // Only a guard against a reply that never comes. The first call is the first
  // answer of the store's worker: it is given the minute of a first start.
  if (answer.wait_for(kColdStart) != std::future_status::ready) {
    throw std::runtime_error("no answer within " + std::to_string(kColdStart.count()) + " s");
  }
  return answer.get();
}

// The value a command resolves with; throws with the rejection text.
Json call(webview::Plugin& plugin, const std::string& name, Json args) {
  Answer answer = wait(send(plugin, name, std::move(args)));
  if (!answer.ok) throw std::runtime_error(answer.error);
  return answer.value;
}

// The text a command is rejected with; throws when it resolves.
std::string failure(webview::Plugin& plugin, const std::string& name, Json args) {
  Answer answer = wait(send(plugin, name, std::move(args)));
  if (answer.ok) throw std::runtime_error(name + " resolved with " + answer.value.dump());
  return answer.error;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

Json read_json(const fs::path& file) { return Json::parse(read_text(file)); }

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "store-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    dir = root / "data";
    plugin = std::make_unique<StorePlugin>(dir);
  }

  void TearDown() override {
    plugin.reset();
    fs::remove_all(root);
  }

  Json load(const std::string& path, Json options = Json::object()) {
    return call(*plugin, "load", {{"path", path}, {"options", std::move(options)}});
  }

  Json run(const std::string& command, const Json& rid, Json args = Json::object()) {
    args["rid"] = rid;
    return call(*plugin, command, std::move(args));
  }

  // The directory made beforehand, for tests that put files there first.
  void make_dir() { ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0); }

  fs::path root;
  fs::path dir;
  std::unique_ptr<StorePlugin> plugin;
};

const Json kManual = {{"autoSave", false}};

// ---- one content per file ----

TEST_F(StoreTest, LoadsOfOneFileShareOneContentBeforeItIsWritten) {
  const Json first = load("session.json", kManual);
  const Json second = load("session.json", kManual);  // another window
  const Json other = load("other.json", kManual);
  EXPECT_NE(first, other);

  run("set", first, {{"key", "token"}, {"value", "abc"}});
  EXPECT_EQ(run("get", second, {{"key", "token"}}), Json::array({"abc", true}));
  EXPECT_EQ(run("get", other, {{"key", "token"}}), Json::array({nullptr, false}));
  EXPECT_FALSE(fs::exists(dir / "session.json"));

  EXPECT_EQ(call(*plugin, "get_store", {{"path", "session.json"}}), first);
  EXPECT_EQ(call(*plugin, "get_store", {{"path", "never.json"}}), nullptr);
}

TEST_F(StoreTest, ConcurrentLoadsShareOneReadAndLaterLoadsKeepMemory) {
  make_dir();
  write_text(dir / "shared.json", R"({"k":"disk"})");

  constexpr int kThreads = 8;
  std::vector<std::future<Answer>> answers(2 * kThreads);
  {
    std::latch start(kThreads);
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        answers[i] = send(*plugin, "load", {{"path", "shared.json"}});
      });
    }
    // Interleaved with those, loads whose answers nobody waits for yet.
    for (int i = kThreads; i < 2 * kThreads; ++i) answers[i] = send(*plugin, "load", {{"path", "shared.json"}});
  }
  std::vector<Json> rids;
  for (auto& answer : answers) {
    const auto result = wait(std::move(answer));
    ASSERT_TRUE(result.ok) << result.error;
    rids.push_back(result.value);
  }
  for (const Json& rid : rids) EXPECT_EQ(rid, rids.front());

  // A later load is answered from memory, not from the file.
  run("set", rids.front(), {{"key", "k"}, {"value", "memory"}});
  write_text(dir / "shared.json", R"({"k":"changed on disk"})");
  EXPECT_EQ(load("shared.json"), rids.front());
  EXPECT_EQ(run("get", rids.front(), {{"key", "k"}}), Json::array({"memory", true}));
}

// ---- commands ----

TEST_F(StoreTest, GetAnswersTheValueAndWhetherTheKeyExists) {
  make_dir();
  write_text(dir / "values.json", R"({"one":1,"nothing":null,"list":[1,2],"empty":""})");
  const Json rid = load("values.json");
  const std::vector<std::pair<std::string, Json>> cases = {
      {"one", {1, true}},
      {"nothing", {nullptr, true}},
      {"list", {Json::array({1, 2}), true}},
      {"empty", {"", true}},
      {"missing", {nullptr, false}},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(run("get", rid, {{"key", key}}), expected) << key;
    EXPECT_EQ(run("has", rid, {{"key", key}}), expected[1]) << key;
  }
}

TEST_F(StoreTest, DefaultsUnderTheFileAndTheWholeStoreCommands) {
  make_dir();
  write_text(dir / "settings.json", R"({"b":2,"c":3})");
  const Json rid = load("settings.json", {{"autoSave", false}, {"defaults", {{"a", 1}, {"b", 0}}}});

  EXPECT_EQ(run("entries", rid), Json::parse(R"([["a",1],["b",2],["c",3]])"));
  EXPECT_EQ(run("keys", rid), Json::parse(R"(["a","b","c"])"));
  EXPECT_EQ(run("values", rid), Json::parse("[1,2,3]"));
  EXPECT_EQ(run("length", rid), 3);

  EXPECT_EQ(run("delete", rid, {{"key", "c"}}), true);
  EXPECT_EQ(run("delete", rid, {{"key", "c"}}), false);
  EXPECT_EQ(run("has", rid, {{"key", "c"}}), false);

  EXPECT_EQ(run("reset", rid), nullptr);
  EXPECT_EQ(run("entries", rid), Json::parse(R"([["a",1],["b",0]])"));

  EXPECT_EQ(run("clear", rid), nullptr);
  EXPECT_EQ(run("length", rid), 0);
  EXPECT_EQ(run("keys", rid), Json::array());

  plugin->flush_all();
  EXPECT_EQ(read_json(dir / "settings.json"), Json::object());
}

TEST_F(StoreTest, AMissingFileOpensEmptyAndIsCreatedByTheFirstChange) {
  const Json rid = load("fresh.json", {{"autoSave", false}, {"defaults", {{"theme", "light"}}}});
  EXPECT_EQ(run("entries", rid), Json::parse(R"([["theme","light"]])"));

  plugin->flush_all();
  EXPECT_FALSE(fs::exists(dir / "fresh.json")) << "nothing changed yet";

  run("set", rid, {{"key", "lang"}, {"value", "kk"}});
  plugin->flush_all();
  EXPECT_EQ(read_json(dir / "fresh.json"), Json::parse(R"({"lang":"kk","theme":"light"})"));
}

TEST_F(StoreTest, SaveWritesNowAndReloadDropsUnsavedChanges) {
  const Json rid = load("cart.json", kManual);
  run("set", rid, {{"key", "k"}, {"value", 1}});
  run("save", rid);
  EXPECT_EQ(read_json(dir / "cart.json"), Json::parse(R"({"k":1})"));

  run("set", rid, {{"key", "unsaved"}, {"value", true}});
  write_text(dir / "cart.json", R"({"k":5})");
  run("reload", rid);
  EXPECT_EQ(run("entries", rid), Json::parse(R"([["k",5]])"));

  plugin->flush_all();  // reloaded means clean: the file is left as it is
  EXPECT_EQ(read_text(dir / "cart.json"), R"({"k":5})");
}

TEST_F(StoreTest, BadCallsAreRejectedWithTheirReason) {
  const Json rid = load("x.json", kManual);
  const std::vector<std::tuple<std::string, Json, std::string>> cases = {
      {"get", {{"rid", 99}, {"key", "k"}}, "no store is loaded with rid 99"},
      {"set", {{"rid", rid}, {"key", "k"}}, "invalid args `value` for command `set`"},
      {"get", {{"rid", rid}, {"key", 5}}, "invalid args `key` for command `get`"},
      {"keys", Json::object(), "invalid args `rid` for command `keys`"},
      {"load", {{"path", "y.json"}, {"options", {{"autoSave", -1}}}}, "autoSave must be"},
      {"load", {{"path", "y.json"}, {"options", {{"defaults", Json::array()}}}}, "defaults must be a map"},
  };
  for (const auto& [command, args, text] : cases) {
    EXPECT_NE(failure(*plugin, command, args).find(text), std::string::npos) << command << " " << args.dump();
  }
  webview::CommandCall unknown;
  unknown.name = "drop_table";
  EXPECT_FALSE(plugin->handle(unknown));
}

// ---- paths ----

TEST_F(StoreTest, PathsThatCouldLeaveTheDataDirectoryAreRefused) {
  const std::vector<std::string> paths = {
      "",    "/etc/passwd", "../outside.json", "..", "a/../../outside.json", "sub/inner.json",
      ".hidden", std::string("nul\0.json", 9), std::string(201, 'n'),
  };
  for (const std::string& path : paths) {
    for (const char* command : {"load", "get_store"}) {
      const std::string error = failure(*plugin, command, {{"path", path}});
      EXPECT_NE(error.find("refused"), std::string::npos) << command << " " << Json(path).dump() << ": " << error;
    }
  }
  EXPECT_EQ(names_in(root), std::vector<std::string>{}) << "nothing was created anywhere";

  // A link planted in the directory is not followed.
  make_dir();
  write_text(root / "secret.json", R"({"pin":"1234"})");
  fs::create_symlink(root / "secret.json", dir / "link.json");
  EXPECT_NE(failure(*plugin, "load", {{"path", "link.json"}}).find("symbolic link"), std::string::npos);
}

// ---- files on disk ----

TEST_F(StoreTest, FilesAreForTheUserAlone) {
  struct Case {
    const char* name;
    std::optional<unsigned> dir_mode;  // none: the directory does not exist yet
  };
  for (const Case& c : {Case{"created", std::nullopt}, Case{"loosened", 0755u}, Case{"planted", 0777u}}) {
    SCOPED_TRACE(c.name);
    plugin.reset();
    fs::remove_all(dir);
    if (c.dir_mode) {
      make_dir();
      ::chmod(dir.c_str(), *c.dir_mode);
      write_text(dir / "tokens.json", "{}");
      ::chmod((dir / "tokens.json").c_str(), *c.dir_mode & 0666);
    }
    plugin = std::make_unique<StorePlugin>(dir);
    const Json rid = load("tokens.json", kManual);
    if (c.dir_mode) {  // made private on opening, before any write
      EXPECT_EQ(mode_of(dir), 0700u);
      EXPECT_EQ(mode_of(dir / "tokens.json"), 0600u);
    }
    run("set", rid, {{"key", "token"}, {"value", "t"}});
    run("save", rid);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "tokens.json"), 0600u);
  }
}

// The lines logged while it lives, as "<level> <text>"; readable while the
// plugin's worker logs.
class CapturedLog {
 public:
  CapturedLog() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
    sink_->set_pattern("%l %v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink_));
  }
  ~CapturedLog() { spdlog::set_default_logger(previous_); }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      spdlog::memory_buf_t text;
      formatter_->format(message, text);
      std::string line(text.data(), text.size());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      lines_.push_back(std::move(line));
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<Sink> sink_;
};

// The lines that hold every one of `words`.
std::vector<std::string> lines_with(const CapturedLog& log, std::initializer_list<std::string_view> words) {
  std::vector<std::string> found;
  for (const auto& line : log.lines()) {
    if (std::all_of(words.begin(), words.end(), [&](std::string_view w) { return line.find(w) != std::string::npos; }))
      found.push_back(line);
  }
  return found;
}

TEST_F(StoreTest, AnUnreadableFileIsMovedAsideAndTheStoreOpensEmpty) {
  const char* not_object = "is not a JSON object";
  const std::vector<std::tuple<const char*, std::string, const char*>> cases = {
      {"cut short", R"({"token":"SECRET-1)", not_object},
      {"an array", R"(["SECRET-2"])", not_object},
      {"a string", R"("SECRET-3")", not_object},
      {"empty", "", not_object},
      {"not UTF-8", "{\"SECRET-4\":\"\xff\xfe\"}", not_object},
      // Copying such a value would take the stack with it, on every start.
      {"nested 50,000 deep", "{\"SECRET-5\":" + std::string(50'000, '[') + std::string(50'000, ']') + "}",
       "nests deeper than 512 levels"},
  };
  make_dir();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [what, text, reason] = cases[i];
    SCOPED_TRACE(what);
    const std::string name = "broken-" + std::to_string(i) + ".json";
    write_text(dir / name, text);
    CapturedLog log;

    const Json rid = load(name, kManual);
    EXPECT_EQ(run("length", rid), 0);

    EXPECT_FALSE(fs::exists(dir / name));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with(name + ".corrupt-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_text(aside.front()), text) << "kept as it was";

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning ")) << lines[0];
    EXPECT_NE(lines[0].find(name), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("SECRET"), std::string::npos) << lines[0];

    // A page learns the name it is kept under, from any load of the file.
    EXPECT_EQ(run("set_aside", rid), aside.front().filename().string());
    EXPECT_EQ(run("set_aside", load(name, kManual)), aside.front().filename().string());

    run("set", rid, {{"key", "k"}, {"value", 1}});
    run("save", rid);
    EXPECT_EQ(read_json(dir / name), Json::parse(R"({"k":1})"));
  }
  write_text(dir / "fine.json", R"({"k":1})");
  EXPECT_EQ(run("set_aside", load("fine.json", kManual)), nullptr);
  EXPECT_EQ(run("set_aside", load("missing.json", kManual)), nullptr);
}

// A directory, a FIFO or a link where a store file should be fails the load
// at once (never waiting for a FIFO's writer), says so in the log, and the
// next load looks at the file again.
TEST_F(StoreTest, ANameThatIsNotAPlainFileFailsTheLoadAndIsTriedAgain) {
  make_dir();
  write_text(root / "elsewhere.json", R"({"k":"planted"})");
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      {"directory.json", [](const fs::path& p) { fs::create_directory(p); }, "is a directory"},
      {"fifo.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
      {"link.json", [&](const fs::path& p) { fs::create_symlink(root / "elsewhere.json", p); }, "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& name = c.name;
    c.make(dir / name);
    {
      CapturedLog log;
      const std::string error = failure(*plugin, "load", {{"path", name}});
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      const auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].starts_with("error ")) << lines[0];
      EXPECT_NE(lines[0].find((dir / name).string()), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    fs::remove(dir / name);
    write_text(dir / name, R"({"k":"mended"})");
    const Json rid = load(name, kManual);
    EXPECT_EQ(run("get", rid, {{"key", "k"}}), Json::array({"mended", true}));
  }
}

// A store file that turns into a link while the store is open (planted by
// someone else) is replaced by the next write: the link's target is never
// written through, and the data lands in the store's own file.
TEST_F(StoreTest, AFileReplacedByALinkWhileOpenIsReplacedAgainNotWrittenThrough) {
  make_dir();
  write_text(root / "elsewhere.json", R"({"k":"planted"})");
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"to-a-file.json", root / "elsewhere.json"},
      {"to-nothing.json", root / "missing.json"},
      {"to-a-full-disk.json", "/dev/full"},  // writing through it would fail every time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json rid = load(c.name, kManual);
    run("set", rid, {{"key", "k"}, {"value", 1}});
    run("save", rid);
    fs::remove(dir / c.name);
    fs::create_symlink(c.target, dir / c.name);

    run("set", rid, {{"key", "k"}, {"value", 2}});
    run("save", rid);
    EXPECT_FALSE(fs::is_symlink(dir / c.name));
    EXPECT_EQ(read_json(dir / c.name), Json({{"k", 2}}));
    EXPECT_EQ(mode_of(dir / c.name), 0600u);
  }
  EXPECT_EQ(read_text(root / "elsewhere.json"), R"({"k":"planted"})");
  EXPECT_FALSE(fs::exists(root / "missing.json"));

  plugin = std::make_unique<StorePlugin>(dir);
  EXPECT_EQ(run("get", load("to-a-file.json", kManual), {{"key", "k"}}), Json::array({2, true}));
}

// The size is looked at before a byte is read: a file over the limit is set
// aside unread, as an unreadable one is, and a content that would outgrow the
// limit is never written, since the next start would set it aside.
TEST_F(StoreTest, FilesOverTheSizeLimitAreNeitherReadNorWritten) {
  make_dir();
  {
    // The limit that ships, against a sparse file one byte over it.
    const fs::path big = dir / "big.json";
    { std::ofstream(big) << ""; }
    fs::resize_file(big, plugins::kMaxStoreFileBytes + 1);
    CapturedLog log;
    EXPECT_EQ(run("length", load("big.json", kManual)), 0);
    EXPECT_FALSE(fs::exists(big));
    EXPECT_EQ(lines_with(log, {"warning ", big.string(), "is larger than 64 MiB", "moved it aside"}).size(), 1u)
        << ::testing::PrintToString(log.lines());
  }

  plugin = std::make_unique<StorePlugin>(dir, 64);
  const std::string at_limit = R"({"k":")" + std::string(64 - 8, 'x') + R"("})";
  ASSERT_EQ(at_limit.size(), 64u);
  write_text(dir / "at.json", at_limit);
  write_text(dir / "over.json", R"({"k":")" + std::string(64 - 7, 'x') + R"("})");
  EXPECT_EQ(run("length", load("at.json", kManual)), 1);
  EXPECT_EQ(read_text(dir / "at.json"), at_limit);
  EXPECT_EQ(run("length", load("over.json", kManual)), 0);
  EXPECT_FALSE(fs::exists(dir / "over.json"));

  const Json rid = load("grows.json", kManual);
  run("set", rid, {{"key", "k"}, {"value", std::string(100, 'x')}});
  EXPECT_EQ(failure(*plugin, "save", {{"rid", rid}}),
            "store grows.json would take 108 bytes, more than the 64 bytes a store file may hold");
  EXPECT_FALSE(fs::exists(dir / "grows.json"));
  EXPECT_EQ(run("has", rid, {{"key", "k"}}), true) << "kept, unsaved";
}

// Nested arrays, `depth` levels in all.
Json nested(std::size_t depth) {
  Json value = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// A value as deep as a file may hold is kept, written compactly (indentation
// would grow with the square of the depth) and read back; a deeper one is
// refused before it changes anything.
TEST_F(StoreTest, DeepValuesAreWrittenCompactlyUpToTheLimitAndRefusedBeyond) {
  const Json rid = load("deep.json", kManual);
  run("set", rid, {{"key", "deep"}, {"value", nested(511)}});
  run("save", rid);
  const std::string text = read_text(dir / "deep.json");
  EXPECT_EQ(text, R"({"deep":)" + std::string(511, '[') + std::string(511, ']') + "}");

  const std::string error = failure(*plugin, "set", {{"rid", rid}, {"key", "deeper"}, {"value", nested(512)}});
  EXPECT_EQ(error, "invalid args `value` for command `set`: nested deeper than 511 levels, more than a store file may hold");
  EXPECT_EQ(run("has", rid, {{"key", "deeper"}}), false);

  plugin = std::make_unique<StorePlugin>(dir);
  const Json again = load("deep.json", kManual);
  EXPECT_EQ(run("get", again, {{"key", "deep"}}), Json::array({nested(511), true}));
  EXPECT_EQ(read_text(dir / "deep.json"), text) << "read as it is, not moved aside";
}

// ---- when files are written ----

// Counts the times a file in a directory is replaced (renamed onto).
class Replacements {
 public:
  Replacements(const fs::path& directory, std::string name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(::inotify_add_watch(fd_, directory.c_str(), IN_MOVED_TO), 0);
  }
  ~Replacements() { ::close(fd_); }

  // Waits up to a minute for the first replacement (a save on a loaded
  // machine's disk can be slow), then counts until none has come for `quiet`.
  int count(std::chrono::milliseconds quiet) {
    int replaced = 0;
    int timeout = static_cast<int>(std::chrono::milliseconds(kColdStart).count());
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout) <= 0) return replaced;
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++replaced;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (replaced > 0) timeout = static_cast<int>(quiet.count());
    }
  }

 private:
  int fd_;
  std::string name_;
};

TEST_F(StoreTest, AutoSaveWritesOnceAfterTheLastChangeOfABurst) {
  make_dir();
  struct Case {
    const char* file;
    int changes;
    std::chrono::milliseconds apart;
  };
  // The second burst lasts longer than the auto-save delay: a timer counted
  // from the first change would write in the middle of it.
  for (const Case& c : {Case{"back-to-back.json", 50, 0ms}, Case{"spread-out.json", 12, 25ms}}) {
    SCOPED_TRACE(c.file);
    const std::string name = c.file;
    Replacements replacements(dir, name);
    const Json rid = load(name, {{"autoSave", 200}});
    for (int i = 1; i <= c.changes; ++i) {
      run("set", rid, {{"key", "n"}, {"value", i}});
      std::this_thread::sleep_for(c.apart);
    }
    EXPECT_EQ(replacements.count(600ms), 1)
        << "replacements of the file: the first waited for up to " << kColdStart.count()
        << " s, the rest until none came for 600 ms";
    EXPECT_EQ(read_json(dir / name), Json({{"n", c.changes}}));
  }
}

TEST_F(StoreTest, PendingChangesAreWrittenAtShutdownAndOnRequest) {
  const Json waiting = load("waiting.json", {{"autoSave", 60'000}});
  run("set", waiting, {{"key", "k"}, {"value", "at shutdown"}});
  const Json manual = load("manual.json", kManual);
  run("set", manual, {{"key", "k"}, {"value", "flushed"}});

  std::thread([&] { plugin->flush_all(); }).join();  // as the update installer would
  EXPECT_EQ(read_json(dir / "manual.json"), Json({{"k", "flushed"}}));

  run("set", manual, {{"key", "k"}, {"value", "at shutdown too"}});
  plugin->shutdown();
  EXPECT_EQ(read_json(dir / "waiting.json"), Json({{"k", "at shutdown"}}));
  EXPECT_EQ(read_json(dir / "manual.json"), Json({{"k", "at shutdown too"}}));
}

// A filesystem of a few blocks of its own (tmpfs), mounted for one test and
// filled to the last byte on demand: the full disk of a till.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where) : where_(where) {
    fs::create_directories(where);
    if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) error_ = errno;
  }
  ~SmallDisk() {
    if (mounted()) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return error_ == 0; }
  std::string why_not() const { return std::strerror(error_); }

  // Takes every free byte.
  void fill() {
    const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (std::size_t size : {block.size(), std::size_t{1}}) {
      while (::write(fd, block.data(), size) > 0) {
      }
      ASSERT_EQ(errno, ENOSPC);
    }
    ::close(fd);
  }
  void free() { fs::remove(where_ / "filler"); }

 private:
  fs::path where_;
  int error_ = 0;
};

// With the disk full, a save fails with the system's reason and the file
// keeps its last whole content; the changes stay unsaved, the failure is
// logged once however often it recurs, and the store writes them by itself
// once there is room. The end of the program tries once more, whatever retry
// is pending.
TEST_F(StoreTest, OnAFullDiskASaveFailsAndTheChangesAreWrittenOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  SmallDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why_not();
  const fs::path file = dir / "pos-queue.json";
  const auto sale = [](int n) { return Json{{"id", "sale-" + std::to_string(n)}, {"lines", std::string(3000, 'x')}}; };
  CapturedLog log;

  const Json rid = load("pos-queue.json", {{"autoSave", 200}});
  run("set", rid, {{"key", "queue"}, {"value", Json::array()}});
  run("save", rid);
  ASSERT_EQ(read_text(file), R"({"queue":[]})");

  disk.fill();
  run("set", rid, {{"key", "queue"}, {"value", Json::array({sale(1)})}});
  const std::string error = failure(*plugin, "save", {{"rid", rid}});
  EXPECT_EQ(error, "cannot write pos-queue.json: No space left on device");
  EXPECT_EQ(read_text(file), R"({"queue":[]})");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"filler", "pos-queue.json"})) << "no temporary file left";
  EXPECT_EQ(run("get", rid, {{"key", "queue"}}), Json::array({Json::array({sale(1)}), true}));

  std::this_thread::sleep_for(1500ms);  // the first retry comes after 1 s, and fails too
  const auto failures = lines_with(log, {"error ", "pos-queue.json", "No space left on device"});
  ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(failures[0].find("trying again"), std::string::npos) << failures[0];
  EXPECT_EQ(read_text(file), R"({"queue":[]})");

  disk.free();
  // Each wait below is given a minute (eventually's default): longer than the
  // longest retry delay, and than a slow save on a loaded machine.
  EXPECT_TRUE(eventually([&] { return read_text(file) == Json({{"queue", {sale(1)}}}).dump(); }))
      << "written by itself, without another change or save, within " << kColdStart.count() << " s";
  EXPECT_TRUE(eventually([&] { return !lines_with(log, {"info ", "pos-queue.json", "saved after"}).empty(); }))
      << "within " << kColdStart.count() << " s";

  // Full again, an auto-save fails, and the program ends before its retry.
  disk.fill();
  run("set", rid, {{"key", "queue"}, {"value", Json::array({sale(1), sale(2)})}});
  ASSERT_TRUE(eventually([&] { return lines_with(log, {"error ", "No space left on device"}).size() == 2; }))
      << "within " << kColdStart.count() << " s";
  disk.free();
  plugin->shutdown();
  EXPECT_EQ(read_json(file), Json({{"queue", {sale(1), sale(2)}}}));

  // Still full at the end: the file keeps what it had, and the log says what was lost.
  plugin = std::make_unique<StorePlugin>(dir);
  const Json again = load("pos-queue.json", kManual);
  disk.fill();
  run("set", again, {{"key", "queue"}, {"value", Json::array()}});
  plugin.reset();
  EXPECT_EQ(read_json(file), Json({{"queue", {sale(1), sale(2)}}}));
  EXPECT_FALSE(lines_with(log, {"error ", "No space left on device", "unsaved changes are lost"}).empty());
}

// The other side of the next test: saves crash.json over and over, each time
// with a higher counter and a payload of another size, until it is killed.
// Writes one byte to `ready` once the first save is on disk.
[[noreturn]] void save_until_killed(const fs::path& dir, int ready) {
  try {
    StorePlugin store(dir);
    const Json rid = call(store, "load", {{"path", "crash.json"}, {"options", {{"autoSave", false}}}});
    const Json stored = call(store, "get", {{"rid", rid}, {"key", "n"}});
    long n = stored[1].get<bool>() ? stored[0].get<long>() : 0;
    for (bool first = true;; first = false) {
      ++n;
      call(store, "set", {{"rid", rid}, {"key", "n"}, {"value", n}});
      call(store, "set", {{"rid", rid}, {"key", "payload"}, {"value", std::string(n * 37 % 9000, 'x')}});
      call(store, "save", {{"rid", rid}});
      if (first && ::write(ready, "!", 1) != 1) ::_exit(1);
    }
  } catch (...) {
    ::_exit(1);
  }
}

// A process saving in a tight loop is killed at random moments; each time the
// file must still be one whole JSON object, and never older than before.
TEST_F(StoreTest, KillingAProcessWhileItSavesNeverLeavesAHalfFile) {
  make_dir();
  // The child carries on after fork(), so no thread of ours may be running:
  // a lock held at the fork would stay locked in the child for good.
  plugin.reset();

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(0, 4000);

  long last = 0;
  for (int round = 0; round < 300; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      save_until_killed(dir, ready[1]);
    }
    ::close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    // The child's first save is a process's first answer: the minute of a first start.
    const int limit = static_cast<int>(std::chrono::milliseconds(kColdStart).count());
    const bool saving = ::poll(&p, 1, limit) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (saving) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(saving) << "the child did not save within " << kColdStart.count() << " s (round " << round << ")";

    const Json stored = Json::parse(read_text(dir / "crash.json"), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << "round " << round;
    const long n = stored.at("n").get<long>();
    ASSERT_GE(n, last) << "round " << round;
    ASSERT_EQ(stored.at("payload").get<std::string>().size(), static_cast<std::size_t>(n * 37 % 9000));
    last = n;
  }
  // Each start removes what the one before left half-written.
  int temporaries = 0;
  for (const auto& name : names_in(dir)) temporaries += name.starts_with(".crash.json.tmp-");
  EXPECT_LE(temporaries, 1);
}

}  // namespace
