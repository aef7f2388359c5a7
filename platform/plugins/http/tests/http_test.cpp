// The client against real listeners on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <testing/cold_start.hpp>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <webview/command.hpp>

#include "plugins/http.hpp"

namespace {

using webview::Json;
using namespace std::chrono_literals;

// Only so that a broken client fails a test instead of hanging it. The first
// call of a test is the first answer of the client's worker: it is given the
// minute of a first start beside the other suites.
constexpr auto kGuard = testing_support::kColdStart;

const std::vector<std::string> kConfigured = {"https://**", "http://localhost:*", "http://127.0.0.1:*", "http://*.test",
                                              "http://*.test/**"};

// ---- a small HTTP/1.1 server ------------------------------------------------------------

// Something a test opens for a server thread that waits on it.
class Gate {
 public:
  // The gate stays open once opened, so a server thread that reaches wait() later passes straight
  // through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns after kGuard even if the gate was never opened, and does not say which happened. A
  // test that fails before open() therefore does not leave its server thread waiting for good.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kGuard, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class Server;

// One request on one connection; the handler answers it, and the connection closes after.
struct Exchange {
  // Owned by the Server, which closes it in finish() after the handler returns; a handler must not
  // close it itself.
  int fd;
  std::string head;
  std::string body;
  Server& server;

  std::string request_line() const { return head.substr(0, head.find("\r\n")); }
  // The text between the first two spaces, query included: "GET /r?q=1 HTTP/1.1" gives "/r?q=1".
  std::string path() const {
    const auto start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
  }
  // Loops because a large piece may be taken only in part. False means that the client has gone;
  // MSG_NOSIGNAL makes that an ordinary error instead of a SIGPIPE that would end the test
  // process.
  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // `headers` is pasted in as it stands, so each header in it must end with "\r\n". "Connection:
  // close" tells the client not to keep the connection, as the server closes it once the handler
  // returns.
  void respond(const std::string& status, const std::string& headers, const std::string& body) const {
    send("HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body);
  }
  // True once the client has closed its end (anything it still sends is read and dropped).
  bool wait_closed() const {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // Waits in slices of 50 ms so that the kGuard limit is looked at again even when nothing
      // arrives.
      if (::poll(&p, 1, 50) > 0) {
        char scrap[4096];
        // Zero is an orderly close and a negative value a reset; both count as closed.
        if (::recv(fd, scrap, sizeof scrap, 0) <= 0) return true;
      }
    }
    return false;
  }
};

class Server {
 public:
  using Handler = std::function<void(Exchange&)>;

  // The port is left at 0, so the system picks a free one and tests can run side by side. Another
  // loopback address gives a second host that the allow-list can tell apart from the first.
  explicit Server(Handler handler, const char* address = "127.0.0.1") : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &where.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 16) != 0) {
      throw std::runtime_error(std::string("cannot listen on ") + address);
    }
    // Reads back the port that the system chose.
    socklen_t length = sizeof where;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
    // Started last, because the loop uses the listening socket from its first step.
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~Server() {
    // Set before the socket is shut down: the accept() that this wakes fails, and the loop leaves
    // only if it sees the flag.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    // With the acceptor joined, no thread can be added any more. The connection threads are moved
    // out and joined without the lock, because each takes it in finish() and would otherwise never
    // end.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Wakes threads blocked in recv() or send(), so that the joins below can finish.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

  std::uint16_t port() const { return port_; }
  // Counts accepted connections and never goes down. As each connection here carries one request
  // at most, it also bounds the number of requests.
  int connections() const { return connections_; }
  // Waits until the connections that were accepted have all ended.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    // A connection left open is recorded as a test failure after kGuard rather than hanging the
    // test. Tests also call this before they look at flags that handlers set, since a handler has
    // returned by the time its connection is removed.
    if (!idle_.wait_for(lock, kGuard, [&] { return open_.empty(); })) {
      ADD_FAILURE() << open_.size() << " connection(s) still open after " << kGuard.count() << " s";
    }
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        // Any other failure of accept() is simply tried again.
        if (stopping_) return;
        continue;
      }
      ++connections_;
      // Held across both additions, so the new thread cannot reach the removal in finish() before
      // its descriptor and its thread are listed.
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string data;
    char buffer[16384];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      // A client that leaves before its head is complete never reaches the handler.
      if (n <= 0) return finish(fd);
      data.append(buffer, static_cast<std::size_t>(n));
    }
    // The head keeps its closing blank line. What was received beyond it is already the start of
    // the body.
    Exchange exchange{fd, data.substr(0, head_end + 4), data.substr(head_end + 4), *this};
    // Only this copy is lowered, to find the length in whatever case it was sent; handlers still
    // see the head exactly as it arrived.
    std::string lowered = exchange.head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos) {
      // 17 is the length of "\r\ncontent-length:", so the number starts there; stoul skips the
      // space before it. The leading line break keeps the search from matching in the middle of
      // another header's name.
      const std::size_t length = std::stoul(lowered.substr(at + 17));
      while (exchange.body.size() < length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        exchange.body.append(buffer, static_cast<std::size_t>(n));
      }
    }
    // Runs on the connection's own thread, so handlers of different connections may run at once
    // and whatever they share with the test needs a lock or an atomic.
    handler_(exchange);
    finish(fd);
  }

  void finish(int fd) {
    ::close(fd);
    // The lock covers the removal that wait_idle() checks for, and the notification follows it, so
    // the waiter sees the shorter list.
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    idle_.notify_all();
  }

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable idle_;
  // Guarded by mutex_, like threads_. Descriptors leave this list when their connection ends,
  // while finished threads stay in theirs until the destructor joins them.
  std::vector<int> open_;
  std::vector<std::thread> threads_;
};

std::string url(const Server& server, const std::string& path, const char* host = "127.0.0.1") {
  return "http://" + std::string(host) + ":" + std::to_string(server.port()) + path;
}

// ---- calling the plugin -------------------------------------------------------------------

struct Answer {
  bool ok = false;
  std::string text;  // the JSON value, or the error
  // Null for a failed call, as the text is then an error message and not JSON.
  Json value() const { return ok ? Json::parse(text) : Json(); }
};

// Hands a command to the plugin and returns at once, for tests that must act while the call is
// still waiting. The reply callback shares ownership of the promise, so the promise outlives this
// function however late the answer comes. A second answer to the same call would make set_value
// throw.
std::future<Answer> start(plugins::HttpPlugin& plugin, const std::string& name, Json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  webview::CommandCall call{name, std::move(args), "main", nullptr,
                            webview::Reply([promise](bool ok, std::string text) {
                              promise->set_value({ok, std::move(text)});
                            })};
  // True only says that the plugin knows the command; a refusal still arrives through the reply.
  EXPECT_TRUE(plugin.handle(call)) << name;
  return future;
}

Answer wait(std::future<Answer> future) {
  if (future.wait_for(kGuard) != std::future_status::ready) {
    ADD_FAILURE() << "the call was not answered within " << kGuard.count() << " s";
    return {false, "never answered"};
  }
  return future.get();
}

Answer call(plugins::HttpPlugin& plugin, const std::string& name, Json args) {
  return wait(start(plugin, name, std::move(args)));
}

// Packs three bytes into 24 bits and writes them as four groups of six, with "=" for groups that
// have no byte behind them. "x" is 0x78: its top six bits are 30, "e", the other two with zeros
// are 0, "A", so the result is "eA==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Gathers six bits per character and gives out a byte as soon as eight are there. For "eA==", 30
// and then 0 make 12 bits with the value 1920; shifted right by the 4 left over, that is 120, "x".
// Decoding stops at the first "=" or foreign character.
std::string unbase64(std::string_view text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", c);
    if (c == '=' || !at) break;
    // Bits already written out are never cleared: they move up and off the top of the unsigned
    // value, and the mask below hides the rest.
    v = v << 6 | static_cast<unsigned>(at - "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(v >> bits & 0xff);
    }
  }
  return out;
}

// Headers as the page sends them: [[name, value], ...].
Json pairs(std::initializer_list<std::pair<const char*, const char*>> headers) {
  Json list = Json::array();
  for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
  return list;
}

// A null body means that none is sent; otherwise it has to be base64 text, as the plugin decodes
// it.
Json request(const std::string& url, const std::string& method = "GET", Json headers = Json::array(),
             Json body = nullptr) {
  return {{"method", method}, {"url", url}, {"headers", std::move(headers)}, {"body", std::move(body)}};
}

// fetch, then fetch_send: the response head, or the first failure.
Answer open(plugins::HttpPlugin& plugin, const Json& args) {
  const Answer prepared = call(plugin, "fetch", args);
  if (!prepared.ok) return prepared;
  // The id from "fetch" names the prepared request. The head that comes back carries a "rid" of
  // its own, and that one is used to read or drop the body.
  return call(plugin, "fetch_send", {{"rid", prepared.value()}});
}

struct Body {
  std::string bytes;
  int chunks = 0;
  std::string error;  // a failure instead of the end
};

// Reads until the null that marks a whole body, or until a failure. Bytes that came before a
// failure are kept, so a test can check both what was delivered and how it ended.
Body read_to_end(plugins::HttpPlugin& plugin, std::uint32_t rid) {
  Body body;
  for (;;) {
    const Answer chunk = call(plugin, "fetch_read_body", {{"rid", rid}});
    if (!chunk.ok) {
      body.error = chunk.text;
      return body;
    }
    const Json value = chunk.value();
    if (value.is_null()) return body;
    body.bytes += unbase64(value.get<std::string>());
    ++body.chunks;
  }
}

std::string header(const Json& head, const std::string& name) {
  for (const auto& pair : head["headers"]) {
    std::string lowered = pair[0];
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == name) return pair[1];
  }
  return "<none>";
}

// Bytes that are not all alike, so a lost or repeated piece shows.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The term i / 251 grows by one every 251 bytes, which breaks the 256-byte cycle of the product:
  // data displaced by 256 bytes differs in each position.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

// ---- the allow-list -----------------------------------------------------------------------

TEST(HttpAllowList, RefusedAddressesNeverReachTheNetwork) {
  Server admitted([](Exchange& e) { e.respond("200 OK", "", "here"); });
  // A real listener stands behind the refused address, so its zero connections show that the
  // client held back and not that the network failed.
  Server other([](Exchange& e) { e.respond("200 OK", "", "should not be reached"); }, "127.0.0.2");
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

  // The admitted names outside the loopback interface are only prepared and then cancelled, so the
  // test shows their admission without contacting them. The ftp case uses the admitted host and
  // port and fails by its scheme alone.
  const struct {
    std::string url;
    bool admitted;
    bool send;  // a local listener answers it
  } cases[] = {
      {url(admitted, "/x"), true, true},
      {url(admitted, "/x", "localhost"), true, true},
      {"http://shop.test/x", true, false},
      {"https://example.com/", true, false},
      {url(other, "/x", "127.0.0.2"), false, false},
      {"http://127.0.0.2/", false, false},
      {"http://example.com/", false, false},
      {"ftp://127.0.0.1:" + std::to_string(admitted.port()) + "/", false, false},
      {"file:///etc/hosts", false, false},
  };
  for (const auto& c : cases) {
    const Answer prepared = call(plugin, "fetch", request(c.url));
    if (!c.admitted) {
      EXPECT_FALSE(prepared.ok) << c.url;
      // The message repeats the address just as it was given.
      EXPECT_EQ(prepared.text, "url not allowed on the configured scope: " + c.url);
      continue;
    }
    ASSERT_TRUE(prepared.ok) << c.url << ": " << prepared.text;
    if (c.send) {
      const Answer head = call(plugin, "fetch_send", {{"rid", prepared.value()}});
      ASSERT_TRUE(head.ok) << c.url << ": " << head.text;
      EXPECT_EQ(head.value()["status"], 200) << c.url;
      EXPECT_EQ(read_to_end(plugin, head.value()["rid"]).bytes, "here");
    } else {
      EXPECT_TRUE(call(plugin, "fetch_cancel", {{"rid", prepared.value()}}).ok);
    }
  }
  // One connection for each of the two cases that were sent. Preparing a request, or cancelling it
  // before it is sent, opens none.
  EXPECT_EQ(admitted.connections(), 2);
  EXPECT_EQ(other.connections(), 0);
}

TEST(HttpAllowList, RedirectsAreFollowedOnlyToAdmittedAddresses) {
  Server other([](Exchange& e) { e.respond("200 OK", "", "should not be reached"); }, "127.0.0.2");
  const std::string elsewhere = url(other, "/stolen", "127.0.0.2");
  Server server([&](Exchange& e) {
    const std::string path = e.path();
    // A relative Location, which has to be resolved against the address of the hop it came from.
    if (path == "/hop") return e.respond("302 Found", "Location: /final?n=1\r\n", "");
    if (path == "/final?n=1") return e.respond("200 OK", "", "arrived");
    if (path == "/away") return e.respond("302 Found", "Location: " + elsewhere + "\r\n", "go away");
    if (path == "/away-by-name") return e.respond("301 Moved", "Location: http://example.com/\r\n", "");
    if (path == "/loop") return e.respond("307 Again", "Location: /loop\r\n", "");
    if (path == "/see-other") return e.respond("303 See Other", "Location: /echo\r\n", "");
    if (path == "/keep") return e.respond("307 Again", "Location: /echo\r\n", "");
    // Returns the request as received, so the test can see what the last hop carried.
    if (path == "/echo") return e.respond("200 OK", "", e.head + e.body);
    e.respond("404 Not Found", "", "");
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

  const Answer followed = open(plugin, request(url(server, "/hop")));
  ASSERT_TRUE(followed.ok) << followed.text;
  EXPECT_EQ(followed.value()["status"], 200);
  // The head reports the address that finally answered, not the one the page asked for.
  EXPECT_EQ(followed.value()["url"], url(server, "/final?n=1"));
  EXPECT_EQ(read_to_end(plugin, followed.value()["rid"]).bytes, "arrived");

  // The first two fail on the address of their next hop and the third on the number of hops. In
  // each case the page gets an error in place of the redirect's own response.
  const struct {
    const char* path;
    std::string error;
  } refused[] = {
      {"/away", "url not allowed on the configured scope: " + elsewhere},
      {"/away-by-name", "url not allowed on the configured scope: http://example.com/"},
      {"/loop", "too many redirects"},
  };
  for (const auto& c : refused) {
    const Answer answer = open(plugin, request(url(server, c.path)));
    EXPECT_FALSE(answer.ok) << c.path;
    EXPECT_EQ(answer.text, c.error);
  }
  EXPECT_EQ(other.connections(), 0);

  // 303 turns a POST into a GET without its body; 307 sends both again.
  const Json headers = pairs({{"Authorization", "Bearer secret"}, {"Content-Type", "text/plain"}});
  const struct {
    const char* path;
    const char* request_line;
    bool body;
    bool authorization;
  } hops[] = {
      {"/see-other", "GET /echo HTTP/1.1", false, true},
      {"/keep", "POST /echo HTTP/1.1", true, true},
  };
  for (const auto& c : hops) {
    const Answer head = open(plugin, request(url(server, c.path), "POST", headers, base64("the payload")));
    ASSERT_TRUE(head.ok) << c.path << ": " << head.text;
    const std::string echoed = read_to_end(plugin, head.value()["rid"]).bytes;
    EXPECT_TRUE(echoed.starts_with(c.request_line)) << c.path << ": " << echoed;
    EXPECT_EQ(echoed.find("the payload") != std::string::npos, c.body) << c.path;
    // The content type describes the body, so it has to disappear along with it when the 303 turns
    // the request into a GET.
    EXPECT_EQ(echoed.find("text/plain") != std::string::npos, c.body) << c.path;
    // Both redirects stay within one origin, so the credentials are expected in both.
    EXPECT_EQ(echoed.find("Bearer secret") != std::string::npos, c.authorization) << c.path;
  }
}

TEST(HttpAllowList, CredentialsAndBodiesStayWithTheirOrigin) {
  // Another origin: the same address on another port.
  std::mutex mutex;
  std::vector<std::string> reached;  // every request the other origin got
  Server other([&](Exchange& e) {
    {
      std::lock_guard lock(mutex);
      reached.push_back(e.head + e.body);
    }
    e.respond("200 OK", "", "elsewhere");
  });
  const std::string elsewhere = url(other, "/landing");
  Server server([&](Exchange& e) {
    if (e.path() == "/here") return e.respond("200 OK", "", e.head + e.body);
    // "/<status>/<where>" redirects with that status, to this origin or the other one.
    const std::string path = e.path();
    // "/307/same" gives "307", the three characters after the first slash.
    const std::string status = path.substr(1, 3);
    const std::string to = path.ends_with("/same") ? "/here" : elsewhere;
    e.respond(status + " Moved", "Location: " + to + "\r\n", "");
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};
  const Json headers = pairs({{"Authorization", "Bearer secret-token"},
                              {"X-Store-Id", "store-secret"},
                              {"Cookie", "sid=secret-cookie"},
                              {"X-Client", "7"}});
  const std::string password = base64(R"({"password":"secret-password"})");

  const struct {
    const char* method;
    const char* path;
    Json body;
    const char* request_line;  // as the last hop sent it; none: the redirect is refused
    bool credentials;
  } cases[] = {
      // Within the origin everything goes along.
      {"POST", "/307/same", password, "POST /here HTTP/1.1", true},
      // To another origin: no credentials, and no body.
      {"GET", "/302/away", nullptr, "GET /landing HTTP/1.1", false},
      {"DELETE", "/307/away", nullptr, "DELETE /landing HTTP/1.1", false},
      {"POST", "/303/away", password, "GET /landing HTTP/1.1", false},
      {"POST", "/301/away", password, "GET /landing HTTP/1.1", false},
      {"POST", "/307/away", password, nullptr, false},
      {"PUT", "/308/away", password, nullptr, false},
      {"PATCH", "/307/away", password, nullptr, false},
      {"POST", "/308/away", nullptr, nullptr, false},  // a POST always has a body, if an empty one
  };
  for (const auto& c : cases) {
    const std::size_t before = reached.size();
    const Answer head = open(plugin, request(url(server, c.path), c.method, headers, c.body));
    const std::string what = std::string(c.method) + " " + c.path;
    if (!c.request_line) {
      EXPECT_FALSE(head.ok) << what;
      // The refusal uses the wording of the allow-list even though a plain request to this address
      // would be admitted.
      EXPECT_EQ(head.text, "url not allowed on the configured scope: " + elsewhere) << what;
      std::lock_guard lock(mutex);
      EXPECT_EQ(reached.size(), before) << what;
      continue;
    }
    ASSERT_TRUE(head.ok) << what << ": " << head.text;
    std::string sent = read_to_end(plugin, head.value()["rid"]).bytes;
    if (!c.credentials) {
      std::lock_guard lock(mutex);
      ASSERT_EQ(reached.size(), before + 1) << what;
      // The other origin answers with a fixed text, so what it was sent is taken from its own
      // record. Within the origin, "/here" has echoed the request instead.
      sent = reached.back();
    }
    EXPECT_TRUE(sent.starts_with(c.request_line)) << what << ": " << sent;
    // An ordinary header travels along in both kinds of redirect; only the credentials are taken
    // out.
    EXPECT_NE(sent.find("\r\nX-Client: 7\r\n"), std::string::npos) << what << ": " << sent;
    for (const char* secret : {"secret-token", "store-secret", "secret-cookie", "secret-password"}) {
      // The password exists only in the request body, so this loop checks the body together with
      // the three credential headers: all four are expected, or none.
      EXPECT_EQ(sent.find(secret) != std::string::npos, c.credentials) << what << ": " << secret;
    }
  }
}

TEST(HttpAllowList, ARedirectIsFollowedWithoutWaitingForItsBody) {
  std::atomic<bool> hop_dropped = false;
  Server server([&](Exchange& e) {
    if (e.path() == "/final") return e.respond("200 OK", "", "arrived");
    // A redirect whose body comes a byte at a time, never to an end.
    e.send("HTTP/1.1 302 Found\r\nLocation: /final\r\nContent-Length: 1000000\r\n\r\n");
    // Up to 400 bytes at 50 ms apiece, about 20 seconds. A client that waited for this body would
    // be held up for that long and then see it cut short.
    for (int i = 0; i < 400; ++i) {
      // Sending fails once the client has closed the connection, which shows that it was dropped
      // and not left to run on.
      if (!e.send("x")) {
        hop_dropped = true;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

  const Answer head = open(plugin, request(url(server, "/trickle")));
  ASSERT_TRUE(head.ok) << head.text;
  EXPECT_EQ(head.value()["url"], url(server, "/final"));
  EXPECT_EQ(read_to_end(plugin, head.value()["rid"]).bytes, "arrived");
  // The flag is set on the server's thread, possibly after the final answer has been read, so that
  // thread must have ended before the check.
  server.wait_idle();
  EXPECT_TRUE(hop_dropped);
}

// ---- requests and responses ---------------------------------------------------------------

TEST(HttpClient, SendsTheRequestAsGivenAndReportsTheResponseHead) {
  Server server([](Exchange& e) {
    if (e.request_line().starts_with("HEAD")) {
      // Announces nine bytes and sends none, as an answer to HEAD does. A client that waited for
      // them would report a body cut short.
      e.send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
      return;
    }
    e.respond("201 Created", "X-Trace: a1\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Type: text/plain\r\n",
              e.head + "\r\n--body--\r\n" + e.body);
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};
  // The explicit length keeps the NUL at the front, where a C string would end. The line break and
  // the bytes above 0x7f show that the body is carried as bytes and not as text.
  const std::string binary("\x00\x01\xff\r\n\x80 binary", 12);

  const struct {
    const char* method;
    Json body;
    const char* request_line;
    std::string sent;  // the body the server got
  } cases[] = {
      {"GET", nullptr, "GET /r?q=1 HTTP/1.1", ""},       {"POST", base64(binary), "POST /r?q=1 HTTP/1.1", binary},
      {"POST", nullptr, "POST /r?q=1 HTTP/1.1", ""},     {"PUT", base64("{}"), "PUT /r?q=1 HTTP/1.1", "{}"},
      {"DELETE", nullptr, "DELETE /r?q=1 HTTP/1.1", ""}, {"PATCH", base64("x"), "PATCH /r?q=1 HTTP/1.1", "x"},
  };
  for (const auto& c : cases) {
    // The empty value is a case of its own: libcurl takes "Name:" with nothing behind it as an
    // order to leave the header out, so it has to be passed in another form.
    const Json headers = pairs({{"X-Client", "7"}, {"Accept", "application/json"}, {"X-Empty", ""}});
    const Answer head = open(plugin, request(url(server, "/r?q=1"), c.method, headers, c.body));
    ASSERT_TRUE(head.ok) << c.method << ": " << head.text;
    EXPECT_EQ(head.value()["status"], 201);
    EXPECT_EQ(head.value()["statusText"], "Created");
    EXPECT_EQ(head.value()["url"], url(server, "/r?q=1"));
    EXPECT_EQ(header(head.value(), "x-trace"), "a1");
    const std::string headers_sent_back = head.value()["headers"].dump();  // repeated headers stay apart, in order
    EXPECT_NE(headers_sent_back.find(R"(["Set-Cookie","a=1"],["Set-Cookie","b=2"])"), std::string::npos)
        << headers_sent_back;

    const std::string echoed = read_to_end(plugin, head.value()["rid"]).bytes;
    const std::string request_head = echoed.substr(0, echoed.find("\r\n--body--\r\n"));
    EXPECT_TRUE(request_head.starts_with(c.request_line)) << request_head;
    EXPECT_NE(request_head.find("\r\nX-Client: 7\r\n"), std::string::npos) << request_head;
    EXPECT_NE(request_head.find("\r\nAccept: application/json\r\n"), std::string::npos) << request_head;
    EXPECT_NE(request_head.find("\r\nX-Empty:"), std::string::npos) << request_head;
    EXPECT_EQ(request_head.find("Content-Type"), std::string::npos) << request_head;  // none made up
    // libcurl may add this header to larger uploads by itself and then wait for a go-ahead, just
    // as it adds a form content type to a POST that names none.
    EXPECT_EQ(request_head.find("Expect"), std::string::npos) << request_head;
    // 12 is the length of the "\r\n--body--\r\n" that the server put between head and body.
    EXPECT_EQ(echoed.substr(echoed.find("\r\n--body--\r\n") + 12), c.sent) << c.method;
  }

  // HEAD: a length but no body, and the body ends at once.
  const Answer head = open(plugin, request(url(server, "/"), "HEAD"));
  ASSERT_TRUE(head.ok) << head.text;
  EXPECT_EQ(header(head.value(), "content-length"), "9");
  const Body body = read_to_end(plugin, head.value()["rid"]);
  EXPECT_EQ(body.bytes, "");
  EXPECT_EQ(body.error, "");
}

// A peer that keeps a connection open after answering its first request and
// hangs up without a word when the next request arrives over it, as a server
// does that drops an idle connection just as the client reuses it. It counts
// every request that reached it.
class HangUpOnReuse {
 public:
  HangUpOnReuse() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener_, 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
    port_ = ntohs(where.sin_port);
    acceptor_ = std::thread([this] {
      // Ends at the first failed accept(), which the destructor brings about by shutting the
      // socket down.
      for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        std::lock_guard lock(mutex_);
        open_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~HangUpOnReuse() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    // Joining under the lock works here because serve() never takes it, unlike the finish() of
    // Server. The acceptor, which does take it, has been joined already.
    std::lock_guard lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    for (auto& thread : threads_) thread.join();
    // Closed only after the joins, so no thread can still be using a descriptor whose number has
    // been given away again.
    for (int fd : open_) ::close(fd);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pos/cash"; }
  int requests() const { return requests_; }

 private:
  void serve(int fd) {
    std::string data;
    char buffer[4096];
    for (int on_this_connection = 0;; ++on_this_connection) {
      std::size_t head_end;
      while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The descriptor stays in open_ and is closed by the destructor, not here.
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      std::string head = data.substr(0, head_end + 4);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t length = 0;
      if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::stoul(head.substr(at + 17));
      }
      // The request is read whole, body included, before it is counted, so an answer or a hang-up
      // never comes in the middle of an upload.
      while (data.size() < head_end + 4 + length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        data.append(buffer, static_cast<std::size_t>(n));
      }
      // Bytes beyond this request belong to the next one and stay in the buffer.
      data.erase(0, head_end + 4 + length);
      // Counted before the hang-up below, so a request that gets no answer still shows in the
      // total.
      ++requests_;
      // The second request on a connection is met with a close and no byte of an answer. Shutting
      // down instead of closing leaves the descriptor for the destructor.
      if (on_this_connection > 0) return ::shutdown(fd, SHUT_RDWR), void();
      // Without "Connection: close", an HTTP/1.1 connection stays open, which is what invites the
      // client to use it again.
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
      // Two body bytes after an answer to HEAD would be stray data on a connection that is meant
      // to be reused.
      const std::string whole = head.starts_with("head ") ? reply : reply + "ok";
      if (::send(fd, whole.data(), whole.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(whole.size())) return;
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> requests_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
};

// One press of a button must book once: a request that may change something
// on the server goes out once per call, and a connection that dies under it
// fails the call. Only GET and HEAD may be sent once more on a new connection.
TEST(HttpClient, OnlyGetAndHeadAreSentAgainWhenAReusedConnectionDies) {
  const struct {
    const char* method;
    Json body;
    bool sent_again;
  } cases[] = {
      {"POST", base64(R"({"amount":5000})"), false}, {"POST", nullptr, false},
      {"PUT", base64("{}"), false},                  {"PATCH", base64("x"), false},
      {"DELETE", nullptr, false},                    {"GET", nullptr, true},
      {"HEAD", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + (c.body.is_null() ? " without a body" : " with a body"));
    // A fresh peer and plugin for each case: the count starts at zero and no connection is left
    // over from the case before.
    HangUpOnReuse peer;
    plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

    const Answer first = open(plugin, request(peer.url(), c.method, Json::array(), c.body));
    ASSERT_TRUE(first.ok) << first.text;
    // Read to the end so that the exchange is complete and its connection free for the next call.
    ASSERT_EQ(read_to_end(plugin, first.value()["rid"]).error, "");
    ASSERT_EQ(peer.requests(), 1);

    // Goes out over the kept connection, which the peer then drops.
    const Answer second = open(plugin, request(peer.url(), c.method, Json::array(), c.body));
    if (c.sent_again) {
      EXPECT_TRUE(second.ok) << second.text;
      // One for the first call, one lost on the dead connection and one answered on the new one
      // make three.
      EXPECT_EQ(peer.requests(), 3) << "once over the dead connection, once more over a new one";
    } else {
      EXPECT_FALSE(second.ok);
      EXPECT_EQ(second.text, "the connection ended before an answer came; the request was not sent again");
      // One for the first call and one for the second. A third would mean that a payment could be
      // booked twice.
      EXPECT_EQ(peer.requests(), 2) << "the second call reached the peer once";
    }

    // The next call finds a working connection again.
    const Answer third = open(plugin, request(peer.url(), c.method, Json::array(), c.body));
    ASSERT_TRUE(third.ok) << third.text;
    EXPECT_EQ(read_to_end(plugin, third.value()["rid"]).error, "");
  }
}

TEST(HttpClient, MalformedCallsAreRefused) {
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};
  // Nothing has to listen here, since each call with this address is refused while it is being
  // prepared.
  const std::string local = "http://127.0.0.1:9/";
  // The line breaks in a method or a header value would otherwise add lines to the request head.
  // Of the two nested values, 2,000 levels exceed the depth limit, while 511 pass it and are
  // refused for their shape. Both sending and reading are tried with an id that was never given
  // out.
  const struct {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"fetch",
       {{"url", local}},
       "invalid args `method` for command `fetch`: command fetch missing required key method"},
      {"fetch", request(local, "GET /x HTTP/1.1\r\nX:"),
       "invalid args `method` for command `fetch`: not an HTTP method"},
      {"fetch", request(local, "GET", pairs({{"X-A", "1\r\nHost: elsewhere"}})),
       "invalid args `headers` for command `fetch`: malformed header X-A"},
      {"fetch", request(local, "GET", pairs({{"Bad Name", "1"}})),
       "invalid args `headers` for command `fetch`: malformed header Bad Name"},
      {"fetch", request(local, "GET", Json::array({"X-A"})),
       "invalid args `headers` for command `fetch`: expected a list of [name, value] pairs"},
      {"fetch", request(local, "POST", Json::array(), "not base64!"),
       "invalid args `body` for command `fetch`: not base64"},
      {"fetch", request(local, "GET", Json::parse(std::string(2'000, '[') + std::string(2'000, ']'))),
       "invalid args `headers` for command `fetch`: nested deeper than 512 levels"},
      {"fetch", request(local, "GET", Json::parse(std::string(511, '[') + std::string(511, ']'))),
       "invalid args `headers` for command `fetch`: expected a list of [name, value] pairs"},
      {"fetch_send", {{"rid", 4242}}, "no request with id 4242"},
      {"fetch_read_body", {{"rid", 4242}}, "no response body with id 4242"},
      {"fetch_send", Json::object(),
       "invalid args `rid` for command `fetch_send`: command fetch_send missing required key rid"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(plugin, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(answer.text, c.error);
  }

  // An unknown command returns false and is left unanswered, which is why an empty reply will do.
  // The name begins like a real one, so a comparison by prefix would show.
  webview::CommandCall other{"fetch_all", Json::object(), "main", nullptr, webview::Reply()};
  EXPECT_FALSE(plugin.handle(other));
}

TEST(HttpClient, StreamsTheBodyAsItArrives) {
  const std::string first = "the first bytes";
  const std::string rest = pattern(2'500'000);  // past the point where the transfer pauses for the reader
  // Declared before the server, whose destructor joins the thread that may be waiting on it; the
  // gate must outlive that thread.
  Gate more;
  Server server([&](Exchange& e) {
    // The length covers both parts, so the body cannot count as complete after the first.
    e.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(first.size() + rest.size()) + "\r\n\r\n" + first);
    more.wait();
    e.send(rest);
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

  const Answer head = open(plugin, request(url(server, "/big")));
  ASSERT_TRUE(head.ok) << head.text;
  const std::uint32_t rid = head.value()["rid"];
  // The server holds the rest back until the first bytes have been read.
  const Answer chunk = call(plugin, "fetch_read_body", {{"rid", rid}});
  ASSERT_TRUE(chunk.ok) << chunk.text;
  // A client that gathered the whole body before handing it over could not answer this read, as
  // the gate is still closed.
  EXPECT_EQ(unbase64(chunk.value().get<std::string>()), first);
  more.open();

  const Body body = read_to_end(plugin, rid);
  EXPECT_EQ(body.error, "");
  EXPECT_GT(body.chunks, 1);
  // Compared as a condition, because a failed EXPECT_EQ would print both strings of 2.5 million
  // bytes.
  EXPECT_TRUE(body.bytes == rest) << "got " << body.bytes.size() << " of " << rest.size() << " bytes, or others";
  // Read to the end, the body is gone.
  EXPECT_EQ(call(plugin, "fetch_read_body", {{"rid", rid}}).text, "no response body with id " + std::to_string(rid));
}

TEST(HttpClient, CancellingEndsTheTransferAndItsConnection) {
  // Atomic because the handlers write them on server threads, and declared before the server so
  // that they outlive those threads.
  std::atomic<bool> asked = false, closed_before_head = false, closed_mid_body = false;
  Server server([&](Exchange& e) {
    if (e.path() == "/silent") {
      asked = true;
      closed_before_head = e.wait_closed();
      return;
    }
    if (e.path() == "/pause") {
      e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
      e.wait_closed();
      return;
    }
    // Sends 100,000 of the 10,000,000 bytes announced and then only watches, so the transfer can
    // end in no other way than by the client closing it.
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + pattern(100'000));
    closed_mid_body = e.wait_closed();
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};

  // Before the response: the waiting fetch_send fails.
  const Answer prepared = call(plugin, "fetch", request(url(server, "/silent")));
  ASSERT_TRUE(prepared.ok) << prepared.text;
  // Started without waiting, since "/silent" never answers and only the cancel below can end the
  // call.
  auto head = start(plugin, "fetch_send", {{"rid", prepared.value()}});
  // Once the request has arrived: a cancel before it is sent ends nothing on the server's side.
  while (!asked) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(call(plugin, "fetch_cancel", {{"rid", prepared.value()}}).ok);
  const Answer cancelled = wait(std::move(head));
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "request cancelled");

  // In the middle of the body: the body is dropped.
  const Answer body_head = open(plugin, request(url(server, "/endless")));
  ASSERT_TRUE(body_head.ok) << body_head.text;
  const std::uint32_t rid = body_head.value()["rid"];
  ASSERT_TRUE(call(plugin, "fetch_read_body", {{"rid", rid}}).ok);
  EXPECT_TRUE(call(plugin, "fetch_cancel_body", {{"rid", rid}}).ok);
  EXPECT_FALSE(call(plugin, "fetch_read_body", {{"rid", rid}}).ok);

  // A read still waiting when the body is dropped fails: it never reads as the end.
  const Answer paused = open(plugin, request(url(server, "/pause")));
  ASSERT_TRUE(paused.ok) << paused.text;
  const std::uint32_t paused_rid = paused.value()["rid"];
  EXPECT_EQ(unbase64(call(plugin, "fetch_read_body", {{"rid", paused_rid}}).value().get<std::string>()), "abc");
  // "abc" has been taken by the read before and the server sends nothing more, so this read finds
  // no data and has to wait.
  auto waiting = start(plugin, "fetch_read_body", {{"rid", paused_rid}});
  EXPECT_TRUE(call(plugin, "fetch_cancel_body", {{"rid", paused_rid}}).ok);
  const Answer dropped = wait(std::move(waiting));
  EXPECT_FALSE(dropped.ok);
  EXPECT_EQ(dropped.text, "response body dropped");

  // Both flags are set when the server sees the close, which may come after the client has
  // answered the cancel; hence the wait before they are checked.
  server.wait_idle();
  EXPECT_TRUE(closed_before_head);
  EXPECT_TRUE(closed_mid_body);
}

// ---- failures without a response ----------------------------------------------------------

TEST(HttpClient, ABodyCutShortFailsInsteadOfEnding) {
  const std::string part(22, 'a');
  Server server([&](Exchange& e) {
    if (e.path() == "/length") {
      // 22 bytes of the 1,000 announced.
      e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + part);
    } else {
      // The chunk size is hexadecimal: 16 is 22, the size of `part`. The chunk itself is whole,
      // and only the closing chunk of size zero is missing, so the cut shows in nothing but its
      // absence.
      e.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n16\r\n" + part + "\r\n");
    }
    // and the connection closes
  });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};
  for (const char* path : {"/length", "/chunked"}) {
    const Answer head = open(plugin, request(url(server, path)));
    ASSERT_TRUE(head.ok) << path << ": " << head.text;
    const Body body = read_to_end(plugin, head.value()["rid"]);
    // What did arrive is handed over first; the failure takes the place of the end.
    EXPECT_EQ(body.bytes, part) << path;
    EXPECT_NE(body.error, "") << path << ": the body read as whole";
  }
}

TEST(HttpClient, AnExchangeEndsAtItsDeadlineHoweverSteadilyBytesArrive) {
  // Each sends something every 50 ms, well within the idle limit, and never ends.
  const auto trickle = [](Exchange& e, const std::string& head, const std::string& piece) {
    e.send(head);
    // Stops when the client closes the connection, and after about 20 seconds at the latest.
    for (int i = 0; i < 400 && e.send(piece); ++i) std::this_thread::sleep_for(50ms);
  };
  Server server([&](Exchange& e) {
    const std::string path = e.path();
    // No blank line ever follows, so the head is never complete. "/hop" does the same with a
    // redirect, whose next address must not be fetched on a partial head.
    if (path == "/head") return trickle(e, "HTTP/1.1 200 OK\r\n", "X-Pad: 1\r\n");
    if (path == "/body") return trickle(e, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", "x");
    if (path == "/hop") return trickle(e, "HTTP/1.1 302 Found\r\n", "X-Pad: 1\r\n");
    if (path == "/large") return e.respond("200 OK", "", pattern(3'000'000));  // more than is held for the reader
    e.respond("200 OK", "", "all of it");
  });
  // The idle limit is longer than the total, and a piece comes every 50 ms, so only the total of
  // 600 ms can end these exchanges.
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured), {.connect = 2s, .inactivity = 2s, .total = 600ms}};
  const std::string overdue = "timed out: no whole answer within 600 ms";

  for (const char* path : {"/head", "/hop"}) {
    const Answer head = open(plugin, request(url(server, path)));
    EXPECT_FALSE(head.ok) << path;
    EXPECT_EQ(head.text, overdue) << path;
  }

  const Answer streaming = open(plugin, request(url(server, "/body")));
  ASSERT_TRUE(streaming.ok) << streaming.text;
  const Body body = read_to_end(plugin, streaming.value()["rid"]);
  // The bytes that came before the deadline were still delivered.
  EXPECT_FALSE(body.bytes.empty());
  EXPECT_EQ(body.error, overdue);

  // A body left unread past the deadline is let go, whether it had all come or
  // its transfer was waiting for the reader.
  for (const char* path : {"/whole", "/large"}) {
    const Answer unread = open(plugin, request(url(server, path)));
    ASSERT_TRUE(unread.ok) << path << ": " << unread.text;
    // Longer than the 600 ms allowed in total, with nothing read in the meantime.
    std::this_thread::sleep_for(900ms);
    const Body late = read_to_end(plugin, unread.value()["rid"]);
    // Not even the bytes already received are handed out after the deadline, although "/whole" had
    // arrived in full.
    EXPECT_EQ(late.bytes, "") << path;
    EXPECT_EQ(late.error, overdue) << path;
  }
  // The thread answering "/large" may be blocked in send() until the client lets the connection
  // go.
  server.wait_idle();
}

TEST(HttpClient, NetworkFailuresRejectWithoutAStatus) {
  // A port nobody listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  ::bind(probe, reinterpret_cast<sockaddr*>(&where), sizeof where);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&where), &length);
  // The system gave this port out as free. Once the probe is closed nothing should be listening on
  // it, and a connection is refused at once.
  const std::string closed_port = "http://127.0.0.1:" + std::to_string(ntohs(where.sin_port)) + "/";
  ::close(probe);

  Server server([](Exchange& e) {
    if (e.path() == "/silent") return (void)e.wait_closed();
    e.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part");
    e.wait_closed();
  });
  // The two limits differ so that the messages below, which name 200 ms, can only come from the
  // idle limit.
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured), {.connect = 500ms, .inactivity = 200ms}};

  const Answer refused = open(plugin, request(closed_port));
  EXPECT_FALSE(refused.ok);
  // Without its first letter, the word matches in either capitalisation.
  EXPECT_NE(refused.text.find("onnect"), std::string::npos) << refused.text;

  // Accepted, and then not a byte.
  const Answer silent = open(plugin, request(url(server, "/silent")));
  EXPECT_FALSE(silent.ok);
  EXPECT_EQ(silent.text, "timed out: nothing received for 200 ms");

  // A head, a few bytes, then nothing: the body fails.
  const Answer stalled = open(plugin, request(url(server, "/stalled")));
  ASSERT_TRUE(stalled.ok) << stalled.text;
  const Body body = read_to_end(plugin, stalled.value()["rid"]);
  // The idle limit fails the body only after the bytes already received have been read.
  EXPECT_EQ(body.bytes, "only a part");
  EXPECT_EQ(body.error, "timed out: nothing received for 200 ms");
}

TEST(HttpClient, ConnectTimeOutFailsTheRequest) {
  // A listener whose queue of connections waiting to be accepted is full: new
  // connection attempts go unanswered.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  // A backlog of zero keeps the queue as short as the system allows, and nothing ever calls
  // accept() to empty it.
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because those that find the queue full would hold up the test itself. They
    // stay open until the end to keep it full.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    fillers.push_back(fd);
  }
  // The idle limit is a hundred times longer, so a failure within moments can only come from the
  // connect limit.
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured), {.connect = 300ms, .inactivity = 30s}};

  const Answer answer = open(plugin, request("http://127.0.0.1:" + std::to_string(ntohs(where.sin_port)) + "/"));
  EXPECT_FALSE(answer.ok);
  // libcurl words it as "Connection timeout after …" or "… Timeout was reached".
  std::string text = answer.text;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(text.find("timeout"), std::string::npos) << answer.text;
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST(HttpClient, ShutdownAnswersWhatIsWaitingAndRefusesWhatComesAfter) {
  Server server([](Exchange& e) { e.wait_closed(); });
  plugins::HttpPlugin plugin{plugins::UrlScope(kConfigured)};
  const Answer prepared = call(plugin, "fetch", request(url(server, "/")));
  ASSERT_TRUE(prepared.ok);
  // Left waiting on a server that never answers. The loop below holds back the shutdown until the
  // connection exists, so that it meets a transfer under way.
  auto head = start(plugin, "fetch_send", {{"rid", prepared.value()}});
  while (server.connections() == 0) std::this_thread::sleep_for(5ms);

  plugin.shutdown();
  EXPECT_EQ(wait(std::move(head)).text, "the HTTP client has shut down");
  // A call made after the shutdown is still answered, with an error, and not left waiting.
  EXPECT_EQ(call(plugin, "fetch", request(url(server, "/"))).text, "the HTTP client has shut down");
  // The shutdown must also have closed the connection, or the server's thread would still be
  // waiting in wait_closed().
  server.wait_idle();
}

}  // namespace
