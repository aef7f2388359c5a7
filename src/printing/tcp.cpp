/*
 * Sends a byte buffer to a printer over one TCP connection. The host becomes a socket address,
 * either parsed as an IPv4 or IPv6 literal or looked up through the resolver. A non-blocking
 * connect limits the wait for a printer that doesn't answer, and the socket then goes back to its
 * earlier mode for the write loop. Failures leave as webview::Error, and the socket's owner closes
 * the descriptor on those paths too.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <webview/command.hpp>

#include "printing/transports.hpp"

namespace pos {

namespace {

constexpr int kTimeoutMs = 3000;

// Takes the code as an argument because a failed connect reports its error through SO_ERROR, not
// errno. The text looks like "Connection refused (os error 111)" on Linux.
std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

[[noreturn]] void fail_os(int code) { throw webview::Error(os_error(code)); }

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, the second time perhaps after the number was
  // reused.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The first address of `host`: a literal is used as it is, anything else is looked up.
sockaddr_storage first_address(const std::string& host, std::uint16_t port, const Resolver& resolve,
                               socklen_t& length) {
  sockaddr_storage address{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    // The port goes out in network byte order: 9100 is 0x238C, stored as the bytes 23 8C.
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return address;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return address;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = resolve(host, std::to_string(port), hints, &found);
  // Takes the list over before the checks below, so a throw still frees it. A resolver passed in
  // must therefore return a list that freeaddrinfo can release, or null.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  if (status == EAI_SYSTEM) fail_os(errno);
  if (status != 0) throw webview::Error(std::string("failed to lookup address information: ") + gai_strerror(status));
  if (!found) throw webview::Error("адрес " + host + ":" + std::to_string(port) + " не разрешился");
  // Only the first result is used; later addresses are not tried when it refuses the connection.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  return address;
}

void connect_within(const Socket& socket, const sockaddr_storage& address, socklen_t length) {
  const int flags = fcntl(socket.get(), F_GETFL);
  fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // EINPROGRESS means the handshake goes on in the background; any other error is final.
    if (errno != EINPROGRESS) fail_os(errno);
    pollfd waiting{socket.get(), POLLOUT, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, kTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) throw webview::Error("connection timed out");
    if (ready < 0) fail_os(errno);
    // A socket also becomes writable when its connect fails, so the outcome has to be read from
    // SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) fail_os(error);
  }
  // Without this, send would return EAGAIN as soon as the buffer filled, instead of waiting under
  // the send timeout.
  fcntl(socket.get(), F_SETFL, flags);
}

}  // namespace

int system_resolver(const std::string& host, const std::string& service, const addrinfo& hints,
                    addrinfo** result) {
  return getaddrinfo(host.c_str(), service.c_str(), &hints, result);
}

void send_to_tcp_printer(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& bytes,
                         const Resolver& resolve) {
  socklen_t length = 0;
  const sockaddr_storage address = first_address(host, port, resolve, length);
  const Socket socket(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) fail_os(errno);
  connect_within(socket, address, length);

  // Limits each send call, not the whole job: a printer that keeps taking data may need longer
  // than 3 seconds in total.
  const timeval timeout{kTimeoutMs / 1000, 0};
  if (setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) fail_os(errno);

  size_t sent = 0;
  while (sent < bytes.size()) {
    // A printer that hangs up fails this print; it never raises SIGPIPE.
    const ssize_t n = ::send(socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_os(errno);
    if (n == 0) throw webview::Error("failed to write whole buffer");
    // send may take only part of the rest: with 1000 bytes and 600 accepted, the next call starts
    // at offset 600 with 400 left.
    sent += static_cast<size_t>(n);
  }
}

}  // namespace pos
