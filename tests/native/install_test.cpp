// install_update against a local HTTPS server (test certificate authority),
// with minisign keys made here, a real store and a stand-in setup program.
#include <unistd.h>

#include <gtest/gtest.h>
#include <testing/cold_start.hpp>
#include <testing/error_text.hpp>

#include <future>

#include <plugins/store.hpp>
#include <plugins/updater.hpp>

#include "https_server.hpp"
#include "updates/install.hpp"

namespace {

namespace u = plugins::updater;
using namespace updater_test;
using webview::Json;
using Length = Response::Length;

using testing_support::error_of;
using testing_support::eventually;
using testing_support::kColdStart;

// Calls a store command as the shell does and waits for its answer.
Json store_call(webview::Plugin& store, const std::string& name, Json args) {
  // The reply callback shares ownership of the promise, so the promise lives as long as the
  // callback does.
  auto answer = std::make_shared<std::promise<Json>>();
  auto result = answer->get_future();
  webview::CommandCall call{name, std::move(args), "main", nullptr,
                            webview::Reply([answer](bool ok, std::string payload) {
                              // A refused command becomes an exception that result.get() rethrows
                              // in the calling test.
                              if (ok) answer->set_value(Json::parse(payload));
                              else answer->set_exception(std::make_exception_ptr(webview::Error(payload)));
                            })};
  // The command must be taken by the store, since get() then blocks until the reply comes.
  EXPECT_TRUE(store.handle(call));
  return result.get();
}

// Keys, certificates and signed packages are shared by the suite, while every test has its own
// directory, server, store and updater. host() ties them together: what install_update reports or
// asks for is recorded in events_, steps_ and at_exit_, which the tests compare afterwards.
// set_up_updater() has to run before host(), which hands out the updater's pointer.
class InstallUpdate : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes first because the certificates, keys and packages below are all written into this
    // directory.
    shared_ = new TempDir();
    certificates_ = new Certificates(make_certificates(shared_->path()));
    key_ = new SigningKey(make_signing_key(shared_->path(), "release"));
    other_ = new SigningKey(make_signing_key(shared_->path(), "other"));
    // The stand-in setup program is the package; three pieces of a small
    // file show the events one by one.
    setup_program_ = read_file(TEST_INSTALLER);
    // Written to disk because sign() works on a file, while the server sends the same bytes from
    // memory.
    write_file(shared_->path() / "setup", setup_program_);
    setup_signature_ = sign(*key_, shared_->path() / "setup");
    setup_signature_by_other_ = sign(*other_, shared_->path() / "setup");
    // 4 + 2996 = 3000 bytes. The ELF mark gets it past the updater's format check. The literal is
    // split because "\x7fE" would be read as one longer hex escape.
    small_ = std::string("\x7f" "ELF", 4) + std::string(2996, 'x');
    write_file(shared_->path() / "small", small_);
    small_signature_ = sign(*key_, shared_->path() / "small", true);
  }
  // The directory goes last, after everything that was made in it.
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete certificates_;
    delete shared_;
  }

  // Set anew for every test, since the path lies in that test's own directory. A setup program
  // started later inherits it and so knows where to leave its record.
  void SetUp() override { setenv("UPDATER_TEST_MARKER", marker().c_str(), 1); }

  // The updater as the application sets it up; `launcher` empty: the real start.
  void set_up_updater(u::Launcher launcher = {}) {
    // Trusting the test authority is what lets the updater accept the local server's certificate.
    updater_ = std::make_unique<u::UpdaterPlugin>(
        u::UpdaterOptions{.ca_file = certificates_->ca, .installer_dir = {}, .launcher = std::move(launcher)});
    // "0.1.1" is the running version that offered releases are compared with. The passive install
    // mode is what the tests later see as the argument --passive.
    updater_->configure({{"pubkey", key_->public_base64}, {"windows", {{"installMode", "passive"}}}}, "0.1.1",
                        dir_ / "data");
  }

  pos::UpdateHost host() {
    pos::UpdateHost host;
    host.updater = updater_.get();
    // The event is stored and counted before the throw, so a failing emit still lets the server
    // send its next piece.
    host.emit_progress = [this](const Json& payload) {
      events_.push_back(payload.dump());
      received_.add();
      if (failing_emit_) throw std::runtime_error("no window to send to");
    };
    // The step is noted along with a real flush, so tests can check both the order and the file it
    // leaves.
    host.flush_stores = [this] {
      steps_.push_back("flush");
      store_.flush_all();
    };
    // Records the request instead of ending the process, so install_update returns to the test.
    // The store file is read at this very moment, which shows what was on disk when the program
    // was told to end.
    host.exit = [this](int code) {
      steps_.push_back("exit " + std::to_string(code));
      at_exit_ = read_file(dir_ / "data" / "pos-updates.json");
    };
    return host;
  }

  // Offers one release for one platform. Calling it again replaces the earlier manifest, which
  // several tests rely on.
  void serve_manifest(const std::string& version, const std::string& file, const std::string& signature) {
    server_.route("/manifest.json",
                  {.pieces = {Json{{"version", version},
                                   {"pub_date", "2026-12-17T08:00:00Z"},
                                   {"platforms", {{"linux-x86_64", {{"url", server_.url(file)}, {"signature", signature}}}}}}
                                  .dump()}});
  }

  // Pieces of `size` bytes (small enough for one TLS record each) that go out
  // one at a time, each after the event of the one before.
  Response in_pieces(const std::string& file, std::size_t size, Length length = Length::announced) {
    // Piece i waits until i events have arrived: piece 0 goes at once, piece 1 after the first
    // event. Without the wait, pieces could merge in the connection and give fewer events. Serving
    // a second download this way needs received_.reset() first.
    Response response{.length = length, .before_piece = [this](std::size_t i) { received_.wait_for(i); }};
    // The last piece may be shorter, because substr stops at the end of the file.
    for (std::size_t at = 0; at < file.size(); at += size) response.pieces.push_back(file.substr(at, size));
    return response;
  }

  fs::path marker() const { return dir_ / "installer-started.json"; }

  // Everything asked of the server except /manifest.json, in order. Manifests served under other
  // names are therefore included.
  std::vector<std::string> download_requests() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests()) {
      if (request.target != "/manifest.json") targets.push_back(request.target);
    }
    return targets;
  }

  // Set by SetUpTestSuite and shared by the tests, which only read them.
  static inline TempDir* shared_;
  static inline Certificates* certificates_;
  static inline SigningKey* key_;
  static inline SigningKey* other_;
  static inline std::string setup_program_;
  static inline std::string setup_signature_;
  static inline std::string setup_signature_by_other_;
  static inline std::string small_;
  static inline std::string small_signature_;

  // Declared first because store_ is built from its path, and so that it is removed after the
  // members that use it.
  TempDir dir_;
  HttpsServer server_{*certificates_};
  plugins::StorePlugin store_{dir_ / "data"};
  std::unique_ptr<u::UpdaterPlugin> updater_;
  std::vector<std::string> events_;
  // Links the two sides of a download: emit_progress adds to it and the server waits on it before
  // sending the next piece.
  Counter received_;
  bool failing_emit_ = false;
  std::vector<std::string> steps_;
  // The store file's content at the moment exit was called.
  std::string at_exit_;
};

TEST_F(InstallUpdate, ProgressPayloadIsCompactWithDownloadedThenTotal) {
  EXPECT_EQ(pos::update_progress(5, 3000).dump(), R"({"downloaded":5,"total":3000})");
  EXPECT_EQ(pos::update_progress(5, std::nullopt).dump(), R"({"downloaded":5,"total":null})");
  // The largest 64-bit unsigned value, which neither a signed integer nor a double could carry
  // unchanged.
  EXPECT_EQ(pos::update_progress(18446744073709551615ull, 18446744073709551615ull).dump(),
            R"({"downloaded":18446744073709551615,"total":18446744073709551615})");
}

TEST_F(InstallUpdate, RefusesAddressesBeforeAnyRequest) {
  set_up_updater();
  // A good, newer release is on offer, so an address that slipped through would lead to an install
  // and not to some other error.
  serve_manifest("0.2.0", "/setup", setup_signature_);
  const std::string port = std::to_string(server_.port());
  // The cases cover a scheme in capitals, an address whose scheme is left out and so counts as
  // relative, a port above 65535 and an IPv4 part above 255.
  const struct {
    std::string address;
    const char* error;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/manifest.json",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"HTTP://localhost:" + port + "/manifest.json",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"ftp://127.0.0.1:" + port + "/manifest.json",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"/manifest.json", "relative URL without a base"},
      {"127.0.0.1:" + port + "/manifest.json", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://127.0.0.1:99999/manifest.json", "invalid port number"},
      {"https://[::1/manifest.json", "invalid IPv6 address"},
      {"https://300.0.0.1/manifest.json", "invalid IPv4 address"},
      {"https://bad host/manifest.json", "invalid domain character"},
      {"http://", "empty host"},  // read first, then the scheme
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { pos::install_update(c.address, host()); }), c.error) << c.address;
  }
  // Counts connections and not just requests: the addresses are refused before a socket is opened
  // to the server.
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(InstallUpdate, NothingNewerAnswersFalseWithoutDownloading) {
  set_up_updater();
  const std::string manifest = server_.url("/manifest.json");
  // The same version, two older ones, and a pre-release of the running version, which semantic
  // versioning ranks below 0.1.1 itself.
  for (const char* version : {"0.1.1", "0.1.0", "0.0.9", "0.1.1-rc.2"}) {
    serve_manifest(version, "/setup", setup_signature_);
    EXPECT_FALSE(pos::install_update(manifest, host())) << version;
  }
  // Status 204 is the server's way to say there is no update, so it answers false. The 404 below
  // is an error instead.
  server_.route("/manifest.json", {.status = 204});
  EXPECT_FALSE(pos::install_update(manifest, host()));
  server_.route("/manifest.json", {.status = 404});
  EXPECT_EQ(error_of([&] { pos::install_update(manifest, host()); }),
            "Could not fetch a valid release JSON from the remote");
  EXPECT_TRUE(download_requests().empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "installer"));
}

TEST_F(InstallUpdate, ThreePiecesGiveThreeRisingEvents) {
  std::vector<u::Launch> started;
  // Records the launch in place of a real start. The small package has only the mark of a program
  // and could not run.
  set_up_updater([&](const u::Launch& launch) { started.push_back(launch); });
  serve_manifest("0.2.0", "/small", small_signature_);
  for (const Length length : {Length::announced, Length::chunked}) {
    events_.clear();
    // Without this the three events of the first round would satisfy every wait of the second, and
    // its pieces could merge.
    received_.reset();
    server_.route("/small", in_pieces(small_, 1000, length));
    EXPECT_TRUE(pos::install_update(server_.url("/manifest.json"), host()));
    // A chunked answer carries no length, so the total stays unknown and is sent as null.
    const std::string total = length == Length::announced ? "3000" : "null";
    EXPECT_EQ(events_, (std::vector<std::string>{R"({"downloaded":1000,"total":)" + total + "}",
                                                 R"({"downloaded":2000,"total":)" + total + "}",
                                                 R"({"downloaded":3000,"total":)" + total + "}"}));
  }
  ASSERT_EQ(started.size(), 2u);
  // The file is called "setup" although it was downloaded from /small, so its name does not come
  // from the address.
  EXPECT_EQ(started[0].program, (dir_ / "data" / "installer" / "setup").string());
  EXPECT_EQ(started[0].arguments, std::vector<std::string>{"--passive"});
}

TEST_F(InstallUpdate, AGoodPackageStartsTheInstallerThenStoresAreFlushedAndTheProgramEnds) {
  set_up_updater();
  // With autoSave off, the value set below reaches the disk only through a flush, so finding it in
  // at_exit_ proves that the flush came first.
  const Json rid = store_call(store_, "load", {{"path", "pos-updates.json"}, {"options", {{"autoSave", false}}}});
  const Json pending = {{"fromBuild", 3}, {"toBuild", 4}, {"action", "update"}, {"startedAt", "2026-12-17T08:00:00Z"}};
  store_call(store_, "set", {{"rid", rid}, {"key", "pending"}, {"value", pending}});
  ASSERT_FALSE(fs::exists(dir_ / "data" / "pos-updates.json"));  // only in memory so far

  serve_manifest("0.2.0", "/setup", setup_signature_);
  server_.route("/setup", in_pieces(setup_program_, 4096));
  EXPECT_TRUE(pos::install_update(server_.url("/manifest.json"), host()));

  // One event per piece, rising to the file's size, which the server announced.
  ASSERT_EQ(events_.size(), (setup_program_.size() + 4095) / 4096);
  std::uint64_t last = 0;
  for (const auto& text : events_) {
    const Json event = Json::parse(text);
    // Strictly greater: two events with the same count would fail too.
    EXPECT_GT(event["downloaded"].get<std::uint64_t>(), last);
    last = event["downloaded"];
    EXPECT_EQ(event["total"], setup_program_.size());
  }
  EXPECT_EQ(last, setup_program_.size());

  // The installer was started, passive, from the private directory. Started
  // anew beside the other suites, it is given the minute of a first start.
  ASSERT_TRUE(eventually([&] { return fs::exists(marker()); }, kColdStart))
      << "the installer left no record within " << kColdStart.count() << " s";
  const Json started = Json::parse(read_file(marker()));
  EXPECT_EQ(started["arguments"], Json::array({"--passive"}));
  EXPECT_EQ(started["program"], (dir_ / "data" / "installer" / "setup").string());
  // A session of its own means that the installer does not belong to the one the test runs in.
  EXPECT_NE(started["session"], getsid(0));

  // The stores were on disk before the program was told to end, with 0.
  EXPECT_EQ(steps_, (std::vector<std::string>{"flush", "exit 0"}));
  EXPECT_EQ(Json::parse(at_exit_)["pending"], pending);
}

// The signature is genuine but made with the other key. It covers the whole file, so the download
// runs to its end with all its events before the refusal, and nothing is written or started.
TEST_F(InstallUpdate, AnotherKeyFailsAfterTheEventsAndNothingIsInstalled) {
  std::vector<u::Launch> started;
  set_up_updater([&](const u::Launch& launch) { started.push_back(launch); });
  serve_manifest("0.2.0", "/setup", setup_signature_by_other_);
  server_.route("/setup", in_pieces(setup_program_, 4096));
  EXPECT_EQ(error_of([&] { pos::install_update(server_.url("/manifest.json"), host()); }),
            "The signature was created with a different key than the one provided");
  // The division rounds up, as a shorter last piece has its own event: 8193 bytes give (8193 +
  // 4095) / 4096 = 3.
  ASSERT_EQ(events_.size(), (setup_program_.size() + 4095) / 4096);
  EXPECT_EQ(Json::parse(events_.back())["downloaded"], setup_program_.size());
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "installer"));
  EXPECT_TRUE(steps_.empty());
}

TEST_F(InstallUpdate, DownloadFailuresAndAFailedEmit) {
  std::vector<u::Launch> started;
  set_up_updater([&](const u::Launch& launch) { started.push_back(launch); });
  serve_manifest("0.2.0", "/small", small_signature_);
  server_.route("/small", {.status = 404, .pieces = {"not here"}});
  EXPECT_EQ(error_of([&] { pos::install_update(server_.url("/manifest.json"), host()); }),
            "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(events_.empty());

  // One changed byte, at index 10, with the length still 3000. Only the signature check can notice
  // it.
  server_.route("/small", {.pieces = {small_.substr(0, 10) + "!" + small_.substr(11)}});
  EXPECT_EQ(error_of([&] { pos::install_update(server_.url("/manifest.json"), host()); }),
            "The signature verification failed");

  server_.route("/small", {.pieces = {"#!/bin/sh\necho not a setup program\n"}});
  // The same text as served above, signed with the right key. It passes the signature check and is
  // then refused because it is not a program.
  write_file(dir_ / "script", "#!/bin/sh\necho not a setup program\n");
  serve_manifest("0.2.0", "/small", sign(*key_, dir_ / "script"));
  EXPECT_EQ(error_of([&] { pos::install_update(server_.url("/manifest.json"), host()); }),
            "invalid updater binary format");
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(steps_.empty());

  // A failed emit stops nothing.
  events_.clear();
  // The downloads above have already added to the counter, so it starts again from zero before
  // pieces wait on it.
  received_.reset();
  failing_emit_ = true;
  serve_manifest("0.2.0", "/small", small_signature_);
  server_.route("/small", in_pieces(small_, 1000));
  EXPECT_TRUE(pos::install_update(server_.url("/manifest.json"), host()));
  EXPECT_EQ(events_.size(), 3u);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(steps_, (std::vector<std::string>{"flush", "exit 0"}));
}

// Someone on the way could hand out an older, genuinely signed release over
// plain http, or a manifest made to overflow the reader: nothing is
// downloaded, reported, written or started.
TEST_F(InstallUpdate, PlainHttpAndHostileManifestsInstallNothing) {
  std::vector<u::Launch> started;
  set_up_updater([&](const u::Launch& launch) { started.push_back(launch); });
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port());
  // A manifest in the flat form, with address and signature at the top level. The signature is the
  // valid one for /small, so the refusals come from the address rules and not from a bad
  // signature.
  const auto manifest_for = [&](const std::string& url) {
    return Response{.pieces = {Json{{"version", "0.2.0"}, {"url", url}, {"signature", small_signature_}}.dump()}};
  };
  // The package is really there, so a request that followed a plain address would be able to find
  // it.
  server_.route("/small", {.pieces = {small_}});
  server_.route("/small-to-plain", {.status = 302, .headers = {"Location: " + plain + "/small"}});
  server_.route("/manifest-to-plain", {.status = 307, .headers = {"Location: " + plain + "/manifest.json"}});
  server_.route("/plain-download.json", manifest_for(plain + "/small"));
  server_.route("/redirected-download.json", manifest_for(server_.url("/small-to-plain")));
  // The brackets are balanced, so this is valid JSON. It is refused for its depth of 100,000
  // alone.
  server_.route("/deep.json", {.pieces = {std::string(100'000, '[') + std::string(100'000, ']')}});
  // 5 MiB of blanks against a limit of 4 MiB. Sent chunked, it announces no length, so the limit
  // has to hold against the bytes as they arrive.
  server_.route("/huge.json", {.pieces = {std::string(5 << 20, ' ')}, .length = Length::chunked});
  const struct {
    const char* manifest;
    const char* error;
  } cases[] = {
      {"/manifest-to-plain", "the update server redirected to an address that is not https"},
      {"/plain-download.json", "the release's download address must use https"},
      {"/redirected-download.json", "the update server redirected to an address that is not https"},
      {"/deep.json", "JSON nested deeper than 512 levels"},
      {"/huge.json", "the release manifest is larger than 4 MiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { pos::install_update(server_.url(c.manifest), host()); }), c.error) << c.manifest;
  }
  EXPECT_TRUE(events_.empty());
  // /small and /manifest.json are absent, so neither redirect nor the plain download address was
  // followed. /small-to-plain is listed because that first step was still https.
  EXPECT_EQ(download_requests(), (std::vector<std::string>{"/manifest-to-plain", "/plain-download.json",
                                                          "/redirected-download.json", "/small-to-plain",
                                                          "/deep.json", "/huge.json"}))
      << "no request left https";
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(steps_.empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "installer"));
}

}  // namespace
