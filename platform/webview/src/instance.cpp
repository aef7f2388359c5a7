#include "instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace webview {

namespace {

constexpr auto kLockFile = "instance.lock";
constexpr auto kActivate = "activate\n";
constexpr auto kDone = "ok\n";
constexpr int kAnswerMs = 5000;  // a running copy answers a later start within this time
constexpr int kRequestMs = 1000;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The socket's name in the abstract namespace: the identifier and a digest of
// the directory's real location (however it was spelt or reached), so copies
// on other data directories do not meet and copies on one always do.
std::string socket_address(const std::filesystem::path& data_dir, const std::string& identifier) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(data_dir, error);
  if (error) real = data_dir.lexically_normal();
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : real.string()) hash = (hash ^ c) * 1099511628211ull;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(hash));
  std::string address(1, '\0');
  address += identifier + ".instance." + digest;
  return address.substr(0, sizeof(sockaddr_un::sun_path));
}

socklen_t to_sockaddr(const std::string& address, sockaddr_un& out) {
  std::memset(&out, 0, sizeof out);
  out.sun_family = AF_UNIX;
  std::memcpy(out.sun_path, address.data(), address.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
}

// Reads one line into `line` until `deadline_ms` has passed; false on a timeout or error.
bool read_line(int fd, std::string& line, int deadline_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  char buffer[64];
  while (line.find('\n') == std::string::npos && line.size() < 64) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.find('\n') != std::string::npos;
}

// The user a local socket's other end belongs to (as it was when it bound or connected).
std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::string held_by_another_user(uid_t owner) {
  return "the activation socket's name is held by another user (uid " + std::to_string(owner) + ")";
}

constexpr auto kBroughtForward = "; its window was brought to the front";

// Asks the copy that holds the directory to come forward. Only a socket of
// this user is asked: anyone may bind a name in the abstract namespace.
// Says what came of it, as the end of the refusal.
std::string ask_running_copy(const std::string& address) {
  constexpr auto kNotForward = "; its window could not be brought to the front";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNotForward;
  sockaddr_un peer;
  const socklen_t length = to_sockaddr(address, peer);
  std::string outcome = kNotForward;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), length) == 0) {
    const auto owner = peer_user(fd);
    if (owner && *owner != geteuid()) {
      outcome = kNotForward + std::string(": ") + held_by_another_user(*owner);
    } else if (owner && send(fd, kActivate, std::strlen(kActivate), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(std::strlen(kActivate))) {
      std::string answer;
      if (read_line(fd, answer, kAnswerMs) && answer == kDone) outcome = kBroughtForward;
    }
  }
  close(fd);
  return outcome;
}

// Who holds the name this copy could not bind, for the log.
std::string holder_of(const std::string& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_un peer;
  const socklen_t length = to_sockaddr(address, peer);
  std::string holder;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), length) == 0) {
    if (const auto owner = peer_user(fd); owner && *owner != geteuid()) holder = held_by_another_user(*owner);
  }
  close(fd);
  return holder;
}

}  // namespace

Application::Instance::Instance(const std::filesystem::path& data_dir, const std::string& identifier) {
  std::error_code error;
  if (!std::filesystem::is_directory(data_dir, error)) {
    std::filesystem::create_directories(data_dir.parent_path(), error);
    if (mkdir(data_dir.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Error(system_error(("cannot create the data directory " + data_dir.string()).c_str()));
    }
  }
  const std::filesystem::path lock = data_dir / kLockFile;
  lock_fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) throw Error(system_error(("cannot open " + lock.string()).c_str()));
  address_ = socket_address(data_dir, identifier);
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    close(lock_fd_);
    lock_fd_ = -1;
    if (reason != EWOULDBLOCK) {
      errno = reason;
      throw Error(system_error(("cannot lock " + lock.string()).c_str()));
    }
    const std::string outcome = ask_running_copy(address_);
    throw AlreadyRunning("another copy is already running with the data directory " + data_dir.string() + outcome,
                         outcome == kBroughtForward);
  }

  // Later starts may knock from now on; they are answered once listen() runs.
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un own;
  const socklen_t length = to_sockaddr(address_, own);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&own), length) != 0 ||
      ::listen(listen_fd_, 4) != 0) {
    // Another user's socket under the name, or none at all: the lock still
    // keeps this directory to one copy, only the bring-forward is missing.
    const bool taken = errno == EADDRINUSE;
    const std::string reason = system_error("no activation socket");
    const std::string holder = taken ? holder_of(address_) : std::string();
    spdlog::warn("{}{}; a later start cannot bring this copy forward", reason, holder.empty() ? "" : ": " + holder);
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
  }
}

Application::Instance::~Instance() {
  if (listener_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
    listener_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
  if (listen_fd_ >= 0) close(listen_fd_);
  if (lock_fd_ >= 0) close(lock_fd_);  // lets the lock go
}

void Application::Instance::listen(std::function<void()> activate) {
  if (listen_fd_ < 0 || listener_.joinable()) return;
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (stop_fd_ < 0) return;
  activate_ = std::move(activate);
  listener_ = std::thread([this] { serve(); });
}

void Application::Instance::serve() {
  for (;;) {
    pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (entries[1].revents) return;
    if (!(entries[0].revents & POLLIN)) continue;
    const int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    std::string request;
    // Only the same user may ask, with one short line.
    if (const auto owner = peer_user(peer); owner && *owner == geteuid() && read_line(peer, request, kRequestMs) &&
        request == kActivate) {
      try {
        activate_();
        send(peer, kDone, std::strlen(kDone), MSG_NOSIGNAL);
      } catch (const std::exception& error) {
        spdlog::info("a later start could not bring this copy forward: {}", error.what());
      }
    }
    close(peer);
  }
}

}  // namespace webview
