/*
 * Runs a small HTTPS server on a thread of its own and provides the files, keys, certificates and
 * signatures that tests feed to it. A test sets routes, and the thread accepts one connection at a
 * time, reads one request, records it, and sends the response stored for its target. Routes,
 * recorded requests and the connection count are shared between the test and the server thread
 * under one mutex, which is not held while a response is sent. Keys and certificates come from
 * running the openssl and minisign programs to their end. Counter is separate and lets one thread
 * wait for events reported by another.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <testing/cold_start.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the child
// runs with the test's own environment.
extern char** environ;

namespace updater_test {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable string and
  // not a literal.
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failed removal there instead of throwing, which would
  // end the program if it left a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void run(const std::vector<std::string>& argv) {
  std::vector<char*> words;
  // posix_spawnp wants pointers to non-const characters and a null at the end. The pointers refer
  // to the strings in argv, which outlive the call.
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input comes from /dev/null, so a program that asks a question reads end of file instead of
  // waiting. Standard error is left alone, so its messages still show in the test's output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The error number is the return value here; errno is not used. A failed ASSERT below leaves
  // only this function, and the caller goes on with the failure recorded.
  const int error = posix_spawnp(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(error, 0) << "cannot start " << argv[0];
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string base64(const std::string& bytes) {
  // The macro counts a terminating zero: 3 bytes need 4 characters and give 5, and the resize
  // below brings the string back to 4.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Makes a root, then a server key with a signing request, then the certificate signed by that
// root. File names within the directory are fixed, so two sets need two directories. The names
// argument ends up in subjectAltName, which is what clients compare with the host; the common name
// stays localhost whatever is passed.
Certificates make_certificates(const fs::path& dir, const std::string& names) {
  const std::string openssl = OPENSSL_PROGRAM;
  const auto p = [&](const char* name) { return (dir / name).string(); };
  write_file(dir / "server.ext",
             "subjectAltName=" + names + "\n"
             "basicConstraints=CA:FALSE\n"
             "keyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=serverAuth\n"
             "subjectKeyIdentifier=hash\n"
             "authorityKeyIdentifier=keyid\n");
  run({openssl, "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", p("ca.key"), "-out", p("ca.pem"), "-days", "2", "-subj", "/CN=Updater Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  run({openssl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       p("server.key"), "-out", p("server.csr"), "-subj", "/CN=localhost"});
  // The extensions come from server.ext because this command does not take them from the request
  // by default.
  run({openssl, "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
       "-CAcreateserial", "-out", p("server.pem"), "-days", "2", "-extfile", p("server.ext")});
  return {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
  SigningKey key{dir / (name + ".key"), dir / (name + ".pub"), {}};
  run({MINISIGN_PROGRAM, "-G", "-W", "-f", "-p", key.public_file.string(), "-s", key.secret.string()});
  key.public_base64 = base64(read_file(key.public_file));
  return key;
}

std::string sign(const SigningKey& key, const fs::path& file, bool legacy, const std::string& trusted_comment) {
  // The signature path depends only on the file, so signing the same file again replaces the
  // earlier signature. Callers keep the returned text.
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv{MINISIGN_PROGRAM, "-S", "-s", key.secret.string(), "-m", file.string(),
                                "-x", signature.string(), "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  run(argv);
  return base64(read_file(signature));
}

// ---- HttpsServer ---------------------------------------------------------------

struct HttpsServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() {
    if (context) SSL_CTX_free(context);
  }
};

// The thread starts last because serve uses the context, the listener and the wake pipe from its
// first moment. If loading the certificate throws, tls_ is already complete and frees the context.
HttpsServer::HttpsServer(const Certificates& certificates) : tls_(std::make_unique<Tls>()) {
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (!tls_->context || SSL_CTX_use_certificate_chain_file(tls_->context, certificates.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, certificates.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test server's certificate could not be loaded");
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one; getsockname below
  // reads back which, for url and port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
    throw std::runtime_error("the test server cannot listen");
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { serve(); });
}

// The byte in the pipe wakes poll, and serve returns. The descriptors are closed only after the
// join, since the thread may use them until then; an answer under way is finished first.
HttpsServer::~HttpsServer() {
  if (write(wake_[1], "x", 1) < 0) {
  }
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

// Replaces an earlier response for the same target. An answer already being sent is not affected,
// as it works on its own copy.
void HttpsServer::route(const std::string& target, Response response) {
  std::lock_guard lock(mutex_);
  routes_[target] = std::move(response);
}

std::string HttpsServer::url(const std::string& target) const {
  return "https://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<Request> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int HttpsServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void HttpsServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Looked at before the listener, so that clients still queued do not delay the end of the
    // server.
    if (fds[1].revents) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      // Counted before the TLS handshake, so a client that speaks plain http or rejects the
      // certificate is counted too.
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // A client that goes silent cannot hold the server for ever; one starting
    // its first transfer (loading its certificates from a cold disk cache,
    // beside the other suites) is given the minute of a first start.
    timeval limit{testing_support::kColdStart.count(), 0};
    // The limits hold for a single socket read or write, not for the whole exchange. When one runs
    // out, the TLS call fails and answer gives up on the connection.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    answer(fd);
    close(fd);
  }
}

// The descriptor still belongs to serve: SSL_set_fd does not pass on ownership, so SSL_free leaves
// it open and serve closes it on all paths.
void HttpsServer::answer(int fd) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  // A request head may come in several reads, so reading goes on until the blank line. A client
  // that leaves before that is not recorded as a request.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      SSL_free(ssl);
      return;
    }
    head.append(buffer, n);
  }
  Request request;
  std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.target;
  while (std::getline(lines, line)) {
    // getline splits at the newline only and leaves the carriage return of the line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // With the name in lower case, tests can look up "user-agent" however the client wrote it. Of
    // a repeated header the last value stays.
    request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  Response response;
  {
    // The request is recorded before anything is sent, so a client that has its answer finds its
    // request in the list. The response is copied and the lock released before sending, because
    // before_piece may block for long and route or requests would block with it.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    const auto it = routes_.find(request.target);
    if (it != routes_.end()) response = it->second;
    else response.status = 404;
  }

  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\nConnection: close\r\n";
  for (const auto& header : response.headers) out += header + "\r\n";
  // A length header given by the test replaces the computed one. Without any length and without
  // chunks, the end of the connection marks the end of the body.
  const bool custom_length = std::any_of(response.headers.begin(), response.headers.end(), [](const std::string& h) {
    return h.starts_with("Content-Length:") || h.starts_with("content-length:");
  });
  std::size_t size = 0;
  for (const auto& piece : response.pieces) size += piece.size();
  if (response.length == Response::Length::chunked) out += "Transfer-Encoding: chunked\r\n";
  else if (response.length == Response::Length::announced && !custom_length) {
    out += "Content-Length: " + std::to_string(size) + "\r\n";
  }
  out += "\r\n";
  bool ok = SSL_write(ssl, out.data(), static_cast<int>(out.size())) > 0;
  for (std::size_t i = 0; ok && i < response.pieces.size(); ++i) {
    // The piece before this one has already been written, so the hook can wait until the client
    // reports having received it.
    if (i > 0 && response.before_piece) response.before_piece(i);
    std::string piece = response.pieces[i];
    if (response.length == Response::Length::chunked) {
      std::ostringstream framed;
      // A chunk starts with its size in hex: a piece of 2000 bytes is sent after "7d0". An empty
      // piece would read as the final chunk and end the body early.
      framed << std::hex << piece.size() << "\r\n" << piece << "\r\n";
      piece = framed.str();
    }
    ok = SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) > 0;
  }
  if (ok && response.length == Response::Length::chunked) SSL_write(ssl, "0\r\n\r\n", 5);
  // Sends the TLS closing message, by which a client reading until the close can tell a complete
  // body from a cut connection.
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

// ---- Counter ----------------------------------------------------------------------

void Counter::add() {
  {
    // The count changes under the mutex, so a waiter cannot miss the change between testing the
    // count and going to sleep. Notifying after the block spares the woken thread a wait for the
    // lock.
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

bool Counter::wait_for(std::size_t n) {
  std::unique_lock lock(mutex_);
  // The first of the events is the client's first answer: as long as a first start may take.
  if (changed_.wait_for(lock, testing_support::kColdStart, [&] { return count_ >= n; })) return true;
  // Records a failure without throwing, so the calling thread, which may be the server's, goes on.
  // The lock is held again here, so reading count_ is in order.
  ADD_FAILURE() << "waited " << testing_support::kColdStart.count() << " s for event " << n << "; " << count_
                << " came";
  return false;
}

void Counter::reset() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

std::size_t Counter::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace updater_test
