#include "plugins/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>
#include <webview/application.hpp>
#include <webview/command.hpp>
#include <webview/json.hpp>

namespace plugins {

namespace {

namespace fs = std::filesystem;
using webview::CommandCall;
using webview::Error;
using webview::Json;
using webview::Reply;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDefaultAutoSave{100};
constexpr std::uint64_t kLongestAutoSave = 24 * 60 * 60 * 1000;  // keeps the deadline arithmetic in range
// Leaves room in NAME_MAX for the temporary and the moved-aside names.
constexpr std::size_t kMaxNameLength = 200;
constexpr std::string_view kTempInfix = ".tmp-";
// A write that failed is tried again after 1 s, then after twice as long each
// time, up to this.
constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{30'000};

std::string size_text(std::uintmax_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::string quoted(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

[[noreturn]] void fail_errno(const std::string& what) {
  throw Error(what + ": " + std::generic_category().message(errno));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The store's file name inside the data directory. The name comes from a page,
// so anything that could reach outside the directory is refused.
std::string checked_name(const std::string& path) {
  auto refuse = [&](const std::string& why) -> std::string {
    throw Error("store path " + quoted(path) + " refused: " + why);
  };
  if (path.empty()) return refuse("the path is empty");
  if (path.find('\0') != std::string::npos) return refuse("the path contains a NUL character");
  if (path.front() == '/') return refuse("absolute paths are not allowed, give a file name inside the data directory");
  if (path == ".." || path.starts_with("../") || path.ends_with("/..") || path.find("/../") != std::string::npos) {
    return refuse("\"..\" would leave the data directory");
  }
  if (path.find('/') != std::string::npos) return refuse("only a file name is allowed, without directories");
  if (path.front() == '.') return refuse("names starting with \".\" are reserved");
  if (path.size() > kMaxNameLength) return refuse("the name is longer than 200 bytes");
  return path;
}

// Takes group and other access away from the directory, when it exists.
void restrict_directory(const fs::path& directory) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail_errno("cannot reach the store directory " + directory.string());
  }
  if (!S_ISDIR(st.st_mode)) throw Error("the store directory " + directory.string() + " is not a directory");
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid() && ::chmod(directory.c_str(), 0700) != 0) {
    fail_errno("cannot restrict the store directory " + directory.string());
  }
}

// Creates the directory (and any missing parent) readable by the user alone,
// and takes group and other access away from one that already exists.
void ensure_directory(const fs::path& directory) {
  fs::path partial;
  for (const auto& part : directory) {
    partial /= part;
    struct stat st {};
    if (::stat(partial.c_str(), &st) == 0) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      fail_errno("cannot create the store directory " + partial.string());
    }
  }
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) fail_errno("cannot reach the store directory " + directory.string());
  restrict_directory(directory);
}

// What a file that is not a plain file is, for messages.
std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

void sync_directory(const fs::path& directory) {
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) fail_errno("cannot open the store directory " + directory.string());
  if (::fsync(fd.get()) != 0) fail_errno("cannot sync the store directory " + directory.string());
}

// Replaces the file in one step: a temporary file beside it is written and
// synced, renamed over the target, and the rename is synced. Whatever happens
// meanwhile, the file is either the old one or the new one, never a mix.
void write_atomically(const fs::path& directory, const std::string& name, std::string_view text) {
  std::string temp = (directory / ("." + name + std::string(kTempInfix) + "XXXXXX")).string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) fail_errno("cannot create a temporary file for " + name);
  try {
    if (::fchmod(fd.get(), 0600) != 0) fail_errno("cannot set the mode of " + name);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_errno("cannot write " + name);
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) fail_errno("cannot sync " + name);
    if (::close(fd.release()) != 0) fail_errno("cannot close " + name);
    if (::rename(temp.c_str(), (directory / name).c_str()) != 0) fail_errno("cannot replace " + name);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  sync_directory(directory);
}

// Temporary files left by a write that never finished (the program was killed).
void remove_leftovers(const fs::path& directory, const std::string& name) {
  const std::string prefix = "." + name + std::string(kTempInfix);
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(prefix) && entry.size() == prefix.size() + 6) fs::remove(it->path(), ec);
  }
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// Moves an unreadable file out of the way, keeping it for whoever wants to
// look at it, and answers the name it is kept under. The log line names the
// file and a reason of our own, never the parser's message: the file may hold
// session tokens.
std::string move_aside(const fs::path& directory, const std::string& name, std::string_view reason) {
  const std::string base = name + ".corrupt-" + utc_stamp();
  std::string aside = base;
  std::error_code ec;
  for (int n = 2; fs::exists(directory / aside, ec); ++n) aside = base + "-" + std::to_string(n);
  if (::rename((directory / name).c_str(), (directory / aside).c_str()) != 0) {
    fail_errno("cannot move the unreadable store file " + name + " aside");
  }
  sync_directory(directory);
  spdlog::warn("store file {} {}; moved it aside to {} and opened the store empty", (directory / name).string(),
               reason, aside);
  return aside;
}

// The object stored in the file: empty when there is no file, and empty (the
// file moved aside, `aside` set to the name it is kept under) when it is
// larger than `max_bytes`, does not hold a JSON object or nests deeper than
// any store file may. The size is known before a byte is read. The directory
// and the file are made the user's alone before anything is read.
Json read_store(const fs::path& directory, const std::string& name, std::uintmax_t max_bytes, std::string& aside) {
  restrict_directory(directory);
  const fs::path file = directory / name;
  // O_NONBLOCK: opening a FIFO someone put there must not hang.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Json::object();
    if (errno == ELOOP) throw Error("store file " + name + " is a symbolic link; stores are plain files");
    fail_errno("cannot open store file " + name);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_errno("cannot read store file " + name);
  if (!S_ISREG(st.st_mode)) throw Error("store file " + name + " is " + kind_of(st.st_mode) + "; stores are plain files");
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) {
    fail_errno("cannot make store file " + name + " private");
  }

  const auto too_large = [&] {
    aside = move_aside(directory, name, "is larger than " + size_text(max_bytes) + ", the most a store file may hold");
    return Json::object();
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_errno("cannot read store file " + name);
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();  // it grew meanwhile
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!webview::json_text_nests_within(text)) {
    aside = move_aside(directory, name, "nests deeper than " + std::to_string(webview::kMaxJsonDepth) + " levels");
    return Json::object();
  }
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    aside = move_aside(directory, name, "is not a JSON object");
    return Json::object();
  }
  return value;
}

Json merged(const Json& defaults, const Json& stored) {
  Json data = defaults;
  for (const auto& [key, value] : stored.items()) data[key] = value;
  return data;
}

[[noreturn]] void invalid(const CommandCall& call, std::string_view key, const std::string& reason) {
  throw Error("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
}

const Json& required(const CommandCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) {
    invalid(call, key, "command " + call.name + " missing required key " + std::string(key));
  }
  return *it;
}

struct Options {
  std::optional<std::chrono::milliseconds> auto_save = kDefaultAutoSave;
  Json defaults = Json::object();
};

Options load_options(const CommandCall& call) {
  Options options;
  const auto it = call.args.find("options");
  if (it == call.args.end() || it->is_null()) return options;
  if (!it->is_object()) invalid(call, "options", "expected a map");
  if (const auto a = it->find("autoSave"); a != it->end() && !a->is_null()) {
    if (a->is_boolean()) {
      options.auto_save = a->get<bool>() ? std::optional(kDefaultAutoSave) : std::nullopt;
    } else if (a->is_number_integer() && (a->is_number_unsigned() || a->get<std::int64_t>() >= 0)) {
      options.auto_save = std::chrono::milliseconds(std::min<std::uint64_t>(a->get<std::uint64_t>(), kLongestAutoSave));
    } else {
      invalid(call, "options", "autoSave must be a boolean or a whole number of milliseconds");
    }
  }
  if (const auto d = it->find("defaults"); d != it->end() && !d->is_null()) {
    if (!d->is_object()) invalid(call, "options", "defaults must be a map");
    options.defaults = *d;
  }
  return options;
}

// One file's content, shared by every window that loaded it.
struct Content {
  std::string name;
  std::uint32_t rid = 0;
  Options options;  // those of the first load
  bool loaded = false;
  std::vector<Reply> waiting;  // loads answered once the file has been read
  Json data = Json::object();
  std::uint64_t version = 0;  // counts changes
  std::uint64_t saved = 0;    // the version the file holds
  std::optional<Clock::time_point> due;  // when auto-save writes it, or a failed write is tried again
  int failures = 0;                      // writes that failed since the last one that succeeded
  std::string last_logged;               // the failure last logged, while they go on
  std::string set_aside;                 // the name an unreadable file was moved aside to, for the program's life
  // Held across a read or a write of the file (before the state mutex, never
  // after it): writes land in the order their snapshots were taken.
  std::mutex file_mutex;

  bool dirty() const { return version != saved; }
};

}  // namespace

struct StorePlugin::State {
  State(std::optional<fs::path> fixed, std::uintmax_t max_bytes)
      : fixed_directory(fixed.has_value()), max_file_bytes(max_bytes) {
    if (fixed) directory = std::move(*fixed);
    worker = std::thread([this] { run(); });
  }

  ~State() { stop(); }

  // Guards everything below except `worker`, and the contents' fields except file_mutex.
  std::mutex mutex;
  std::condition_variable wake;
  fs::path directory;
  bool fixed_directory;
  const std::uintmax_t max_file_bytes;
  std::map<std::string, std::shared_ptr<Content>> by_name;
  std::map<std::uint32_t, std::shared_ptr<Content>> by_rid;  // loaded ones only
  std::uint32_t next_rid = 1;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread worker;  // file work and auto-save, off the main thread

  fs::path current_directory() {
    std::lock_guard lock(mutex);
    return checked_directory();
  }

  // With `mutex` held.
  const fs::path& checked_directory() const {
    if (directory.empty()) throw Error("the store has no directory: the plugin was not set up");
    return directory;
  }

  // Runs file work on the worker; once it has stopped, here and now.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        tasks.push_back(std::move(task));
        wake.notify_one();
        return;
      }
    }
    task();
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
  }

  // Queued tasks first; then stores whose auto-save or retry time has come.
  // When stopping, queued tasks are finished and pending writes are left to
  // the final flush.
  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
        continue;
      }
      if (stopping) return;
      const auto now = Clock::now();
      std::vector<std::shared_ptr<Content>> ready;
      std::optional<Clock::time_point> next;
      for (const auto& [rid, content] : by_rid) {
        if (!content->due) continue;
        if (*content->due <= now) ready.push_back(content);
        else if (!next || *content->due < *next) next = content->due;
      }
      if (!ready.empty()) {
        lock.unlock();
        for (const auto& content : ready) write(*content, true);
        lock.lock();
        continue;
      }
      if (next) wake.wait_until(lock, *next);
      else wake.wait(lock);
    }
  }

  // Writes the content as it is now; with only_dirty, nothing when the file
  // already holds it. Answers the error text, empty once the bytes are on
  // disk. A failure leaves the changes unsaved and is tried again later
  // (sooner with the next change); it is logged when a run of failures
  // begins, when its reason changes, and at the final flush.
  std::string write(Content& content, bool only_dirty, bool final = false) {
    std::lock_guard file_lock(content.file_mutex);
    std::string text;
    std::uint64_t version = 0;
    fs::path where;
    try {
      {
        std::lock_guard lock(mutex);
        if (!content.loaded) return {};
        content.due.reset();
        if (only_dirty && !content.dirty()) return {};
        // Compact: indentation would grow with the square of the depth.
        text = content.data.dump(-1, ' ', false, Json::error_handler_t::replace);
        version = content.version;
        where = checked_directory();
      }
      // The next load would refuse it.
      if (text.size() > max_file_bytes) {
        throw Error("store " + content.name + " would take " + std::to_string(text.size()) + " bytes, more than the " +
                    size_text(max_file_bytes) + " a store file may hold");
      }
      ensure_directory(where);
      write_atomically(where, content.name, text);
    } catch (const std::exception& e) {
      failed(content, e.what(), final);
      return e.what();
    }
    int failures = 0;
    {
      std::lock_guard lock(mutex);
      content.saved = std::max(content.saved, version);
      failures = std::exchange(content.failures, 0);
      content.last_logged.clear();
    }
    if (failures > 0) {
      spdlog::info("store {} saved after {} failed {}", content.name, failures, failures == 1 ? "write" : "writes");
    }
    return {};
  }

  // Schedules the next try while the content is unsaved, and logs.
  void failed(Content& content, const std::string& error, bool final) {
    bool log = true;
    bool unsaved = false;
    std::chrono::milliseconds retry = kFirstRetry;
    {
      std::lock_guard lock(mutex);
      ++content.failures;
      for (int n = 1; n < content.failures && retry < kLongestRetry; ++n) retry *= 2;
      retry = std::min(retry, kLongestRetry);
      unsaved = content.dirty();
      // A change made meanwhile keeps its own, earlier time.
      if (unsaved && !content.due) {
        content.due = Clock::now() + retry;
        wake.notify_one();
      }
      log = final || content.failures == 1 || error != content.last_logged;
      content.last_logged = error;
    }
    if (!log) return;
    if (final && unsaved) {
      spdlog::error("store {} was not saved: {}; its unsaved changes are lost", content.name, error);
    } else if (unsaved) {
      spdlog::error("store {} was not saved: {}; trying again in {} s while it stays unsaved", content.name, error,
                    retry.count() / 1000);
    } else {
      spdlog::error("store {} was not saved: {}", content.name, error);
    }
  }

  // Every store with unsaved changes, now, whatever retry is pending. With
  // `final` (the end of the program) a failure is the last word.
  void flush_all(bool final = false) {
    std::vector<std::shared_ptr<Content>> contents;
    {
      std::lock_guard lock(mutex);
      for (const auto& [rid, content] : by_rid) contents.push_back(content);
    }
    for (const auto& content : contents) write(*content, true, final);
  }

  // Called with `mutex` held, after the content changed.
  void changed(Content& content) {
    ++content.version;
    if (content.options.auto_save) {
      content.due = Clock::now() + *content.options.auto_save;
      wake.notify_one();
    }
  }

  // The loaded store the call's rid names; with `mutex` held.
  Content& store(const CommandCall& call) {
    const auto rid = call.arg<std::uint32_t>("rid");
    const auto it = by_rid.find(rid);
    if (it == by_rid.end()) throw Error("no store is loaded with rid " + std::to_string(rid));
    return *it->second;
  }

  std::shared_ptr<Content> shared_store(const CommandCall& call) {
    std::lock_guard lock(mutex);
    return by_rid.at(store(call).rid);
  }

  // ---- commands ----

  void load(CommandCall& call) {
    const std::string name = checked_name(call.arg<std::string>("path"));
    Options options = load_options(call);
    std::optional<std::uint32_t> loaded;
    std::shared_ptr<Content> created;
    {
      std::lock_guard lock(mutex);
      if (const auto it = by_name.find(name); it == by_name.end()) {
        created = std::make_shared<Content>();
        created->name = name;
        created->rid = next_rid++;
        created->options = std::move(options);
        created->waiting.push_back(std::move(call.reply));
        by_name.emplace(name, created);
      } else if (it->second->loaded) {
        loaded = it->second->rid;
      } else {
        it->second->waiting.push_back(std::move(call.reply));  // shares the read under way
      }
    }
    if (loaded) call.reply.resolve(*loaded);
    if (created) post([this, created] { finish_load(created); });
  }

  void finish_load(const std::shared_ptr<Content>& content) {
    Json stored;
    std::string error;
    std::string aside;
    fs::path where;
    try {
      std::lock_guard file_lock(content->file_mutex);
      where = current_directory();
      remove_leftovers(where, content->name);
      stored = read_store(where, content->name, max_file_bytes, aside);
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::vector<Reply> waiting;
    {
      std::lock_guard lock(mutex);
      if (error.empty()) {
        content->data = merged(content->options.defaults, stored);
        content->set_aside = aside;
        content->loaded = true;
        by_rid.emplace(content->rid, content);
      } else {
        by_name.erase(content->name);  // the next load tries the file again
      }
      waiting.swap(content->waiting);
    }
    if (!error.empty()) spdlog::error("store file {} could not be loaded: {}", (where / content->name).string(), error);
    for (auto& reply : waiting) {
      if (error.empty()) reply.resolve(content->rid);
      else reply.reject(error);
    }
  }

  void get_store(CommandCall& call) {
    const std::string name = checked_name(call.arg<std::string>("path"));
    Json answer = nullptr;
    {
      std::lock_guard lock(mutex);
      const auto it = by_name.find(name);
      if (it != by_name.end() && it->second->loaded) answer = it->second->rid;
    }
    call.reply.resolve(answer);
  }

  // Reads the store under `mutex` and answers with what `read` returns.
  template <class F>
  void answer(CommandCall& call, F read) {
    Json result;
    {
      std::lock_guard lock(mutex);
      result = read(store(call));
    }
    call.reply.resolve(result);
  }

  // Changes the store under `mutex`; `change` answers whether it changed
  // anything, and the call is answered with null.
  template <class F>
  void modify(CommandCall& call, F change) {
    {
      std::lock_guard lock(mutex);
      Content& content = store(call);
      if (change(content)) changed(content);
    }
    call.reply.resolve(nullptr);
  }

  void get(CommandCall& call) {
    const auto key = call.arg<std::string>("key");
    answer(call, [&](Content& c) {
      const auto it = c.data.find(key);
      return it == c.data.end() ? Json::array({nullptr, false}) : Json::array({*it, true});
    });
  }

  void set(CommandCall& call) {
    const auto key = call.arg<std::string>("key");
    Json value = required(call, "value");
    // The file holds the value one level down and must read back.
    if (webview::json_depth(value) > webview::kMaxJsonDepth - 1) {
      invalid(call, "value", "nested deeper than " + std::to_string(webview::kMaxJsonDepth - 1) +
                                 " levels, more than a store file may hold");
    }
    modify(call, [&](Content& c) {
      const auto it = c.data.find(key);
      if (it != c.data.end() && *it == value) return false;
      c.data[key] = std::move(value);
      return true;
    });
  }

  void has(CommandCall& call) {
    const auto key = call.arg<std::string>("key");
    answer(call, [&](Content& c) { return Json(c.data.contains(key)); });
  }

  void remove(CommandCall& call) {
    const auto key = call.arg<std::string>("key");
    bool existed = false;
    {
      std::lock_guard lock(mutex);
      Content& content = store(call);
      existed = content.data.erase(key) > 0;
      if (existed) changed(content);
    }
    call.reply.resolve(existed);
  }

  void clear(CommandCall& call) {
    modify(call, [](Content& c) {
      if (c.data.empty()) return false;
      c.data = Json::object();
      return true;
    });
  }

  void reset(CommandCall& call) {
    modify(call, [](Content& c) {
      if (c.data == c.options.defaults) return false;
      c.data = c.options.defaults;
      return true;
    });
  }

  void keys(CommandCall& call) {
    answer(call, [](Content& c) {
      Json list = Json::array();
      for (const auto& [key, value] : c.data.items()) list.push_back(key);
      return list;
    });
  }

  void values(CommandCall& call) {
    answer(call, [](Content& c) {
      Json list = Json::array();
      for (const auto& [key, value] : c.data.items()) list.push_back(value);
      return list;
    });
  }

  void entries(CommandCall& call) {
    answer(call, [](Content& c) {
      Json list = Json::array();
      for (const auto& [key, value] : c.data.items()) list.push_back(Json::array({key, value}));
      return list;
    });
  }

  // The name the store's file was moved aside to when it could not be read,
  // or null: a page tells its user that the store opened empty.
  void set_aside(CommandCall& call) {
    answer(call, [](Content& c) { return c.set_aside.empty() ? Json(nullptr) : Json(c.set_aside); });
  }

  void length(CommandCall& call) {
    answer(call, [](Content& c) { return Json(c.data.size()); });
  }

  // Re-reads the file; changes not yet written are dropped.
  void reload(CommandCall& call) {
    auto content = shared_store(call);
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    post([this, content, reply] {
      try {
        std::lock_guard file_lock(content->file_mutex);
        std::string aside;
        const Json stored = read_store(current_directory(), content->name, max_file_bytes, aside);
        std::lock_guard lock(mutex);
        content->data = merged(content->options.defaults, stored);
        if (!aside.empty()) content->set_aside = aside;
        content->saved = content->version;
        content->due.reset();
      } catch (const std::exception& e) {
        reply->reject(e.what());
        return;
      }
      reply->resolve(nullptr);
    });
  }

  void save(CommandCall& call) {
    auto content = shared_store(call);
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    post([this, content, reply] {
      if (const std::string error = write(*content, false); !error.empty()) reply->reject(error);
      else reply->resolve(nullptr);
    });
  }
};

StorePlugin::StorePlugin() : state_(std::make_unique<State>(std::nullopt, kMaxStoreFileBytes)) {}

StorePlugin::StorePlugin(std::filesystem::path directory, std::uintmax_t max_file_bytes)
    : state_(std::make_unique<State>(std::move(directory), max_file_bytes)) {}

StorePlugin::~StorePlugin() { shutdown(); }

void StorePlugin::setup(webview::Application& app) {
  std::lock_guard lock(state_->mutex);
  if (!state_->fixed_directory) state_->directory = app.data_dir();
}

bool StorePlugin::handle(webview::CommandCall& call) {
  using Command = void (State::*)(CommandCall&);
  static const std::map<std::string_view, Command> commands = {
      {"load", &State::load},     {"get_store", &State::get_store}, {"get", &State::get},
      {"set", &State::set},       {"has", &State::has},             {"delete", &State::remove},
      {"clear", &State::clear},   {"reset", &State::reset},         {"keys", &State::keys},
      {"values", &State::values}, {"entries", &State::entries},     {"length", &State::length},
      {"reload", &State::reload}, {"save", &State::save},           {"set_aside", &State::set_aside},
  };
  const auto it = commands.find(call.name);
  if (it == commands.end()) return false;
  try {
    (state_.get()->*(it->second))(call);
  } catch (const std::exception& e) {
    call.reply.reject(e.what());
  }
  return true;
}

void StorePlugin::shutdown() {
  state_->stop();
  state_->flush_all(true);
}

void StorePlugin::flush_all() { state_->flush_all(); }

std::unique_ptr<webview::Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace plugins
