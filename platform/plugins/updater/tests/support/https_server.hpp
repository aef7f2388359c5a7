#pragma once
// A small HTTPS server on 127.0.0.1 for tests, with certificates from a test
// certificate authority made at test time, and the minisign keys and
// signatures the tests need (made with the minisign program).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

// A fresh directory under the temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs a program to its end; fails the test when it does not end with 0.
void run(const std::vector<std::string>& argv);

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& bytes);
std::string base64(const std::string& bytes);

// A test certificate authority and a server certificate it issued, by
// default for "localhost" and 127.0.0.1.
struct Certificates {
  fs::path ca;
  fs::path certificate;
  fs::path key;
};
Certificates make_certificates(const fs::path& directory,
                               const std::string& names = "DNS:localhost,IP:127.0.0.1");

// A minisign key pair made without a password.
struct SigningKey {
  fs::path secret;
  fs::path public_file;
  std::string public_base64;  // base64 of the whole public key file
};
SigningKey make_signing_key(const fs::path& directory, const std::string& name);
// The version the fixtures' releases are offered as, and signed as.
inline constexpr auto kSignedVersion = "0.2.0";
// base64 of the whole signature file of `file`; the trusted comment names the
// release's version, as a release's does.
std::string sign(const SigningKey& key, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = std::string("updater-test ") + kSignedVersion);

struct Response {
  enum class Length { announced, chunked, until_close };
  int status = 200;
  std::vector<std::string> headers;  // "Name: value"
  std::vector<std::string> pieces;   // the body, each piece sent on its own
  Length length = Length::announced;
  // Called before piece i (i > 0) is sent.
  std::function<void(std::size_t)> before_piece;
};

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class HttpsServer {
 public:
  explicit HttpsServer(const Certificates& certificates);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void route(const std::string& target, Response response);
  std::string url(const std::string& target) const;  // https://127.0.0.1:<port><target>
  std::uint16_t port() const { return port_; }
  std::vector<Request> requests() const;
  int connections() const;

 private:
  void serve();
  void answer(int fd);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  int connections_ = 0;
  std::thread thread_;
};

// Counts events and lets another thread wait for a number of them.
class Counter {
 public:
  void add();
  // Waits until the count reaches `n` (gives up, failing the test, after a
  // minute, so a broken test fails instead of hanging).
  bool wait_for(std::size_t n);
  std::size_t count() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

}  // namespace updater_test
