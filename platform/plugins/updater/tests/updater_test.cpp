// The check and the download against a real HTTPS server whose certificate a
// test certificate authority issued.
#include <gtest/gtest.h>
#include <testing/error_text.hpp>

#include "https_server.hpp"
#include "plugins/updater.hpp"

namespace {

namespace u = plugins::updater;
using namespace updater_test;
using Json = nlohmann::json;
using Length = Response::Length;

using testing_support::error_of;

// One call of the progress callback: the bytes that arrived with it and the length of the whole
// body, empty when the server announced none.
struct Event {
  std::size_t chunk;
  std::optional<std::uint64_t> total;
};

// Keys, certificates, the package and its signatures are made once and shared by the tests, while
// the server is an ordinary member. So each test starts with a new server that has no routes, no
// recorded requests and a connection count of 0, and tests can state absolute counts. Most tests
// set a route, build an updater for the server's manifest address, and compare the error text or
// the result.
class UpdaterAgainstServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // Two directories are needed because make_certificates writes to fixed file names; in one
    // directory the second set would overwrite the first.
    fs::create_directory(dir_->path() / "tls");
    fs::create_directory(dir_->path() / "foreign");
    certificates_ = new Certificates(make_certificates(dir_->path() / "tls"));
    foreign_ = new Certificates(make_certificates(dir_->path() / "foreign", "DNS:elsewhere.test"));
    key_ = new SigningKey(make_signing_key(dir_->path(), "release"));
    other_ = new SigningKey(make_signing_key(dir_->path(), "other"));
    // A package of three pieces, each small enough to travel in one TLS record.
    package_ = std::string("\x7f" "ELF", 4) + std::string(1996, 'a') + std::string(2000, 'b') + std::string(1500, 'c');
    write_file(dir_->path() / "package", package_);
    signature_ = sign(*key_, dir_->path() / "package");
    other_signature_ = sign(*other_, dir_->path() / "package");
    // The same key and the same bytes as signature_; only the version in the signed comment
    // differs. The cryptographic check therefore passes, and only the comparison of versions can
    // refuse it.
    older_signature_ = sign(*key_, dir_->path() / "package", false, "updater-test 0.0.1");
  }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete foreign_;
    delete certificates_;
    delete dir_;
  }

  // Goes the way an application does: configure the plugin, then have its builder make the
  // updater. The default version is the running one, so a manifest for 0.2.0 is an update and one
  // for 0.1.1 is not. An empty ca leaves the system's certificate store in charge. The plugin is
  // local and gone by the time the caller uses the returned updater.
  u::Updater updater(const std::string& manifest_url, const fs::path& ca, std::string version = "0.1.1",
                     std::uint64_t max_download = u::kMaxDownloadBytes) {
    u::UpdaterPlugin plugin({.ca_file = ca, .installer_dir = {}, .launcher = {}, .max_download_bytes = max_download});
    plugin.configure({{"pubkey", key_->public_base64}, {"windows", {{"installMode", "passive"}}}}, version,
                     dir_->path() / "data");
    return plugin.builder().endpoints({u::Url::parse(manifest_url)}).build();
  }
  u::Updater updater(const std::string& manifest_url) { return updater(manifest_url, certificates_->ca); }

  // The cuts fall where the filling letter changes: 4 + 1996 bytes, then 2000, then 1500, together
  // 5500. Joined in order they give package_ again, so signature_ fits them however the body is
  // sent.
  static std::vector<std::string> pieces() {
    return {package_.substr(0, 2000), package_.substr(2000, 2000), package_.substr(4000)};
  }

  // Has only a linux-x86_64 entry, so the tests that expect an update must run on that platform.
  // The notes are not ASCII, to show that UTF-8 text comes through unchanged.
  static Json manifest(const std::string& version, const std::string& url, const std::string& signature) {
    return {{"version", version},
            {"notes", "Исправления"},
            {"pub_date", "2026-12-17T08:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  }

  void serve_manifest(const Json& document) {
    server_.route("/manifest.json", {.status = 200, .headers = {"Content-Type: application/json"},
                                     .pieces = {document.dump()}});
  }

  static inline TempDir* dir_;
  static inline Certificates* certificates_;
  static inline Certificates* foreign_;
  static inline SigningKey* key_;
  static inline SigningKey* other_;
  static inline std::string package_;
  static inline std::string signature_;
  static inline std::string other_signature_;
  static inline std::string older_signature_;  // the release key's, for 0.0.1
  // The suite's set-up runs before a fixture object is made, so certificates_ is already set when
  // this initializer reads it.
  HttpsServer server_{*certificates_};
};

TEST_F(UpdaterAgainstServer, ChecksTheManifest) {
  const std::string file = server_.url("/package");
  // An empty error with an empty version means that the check succeeded and found no update. A
  // higher build number counts as newer here, 0.1.1+2 over 0.1.1, while 0.1.1-rc.1 ranks below
  // 0.1.1. The size limit is 4 << 20 = 4194304 bytes: a manifest padded with spaces to exactly
  // that size is read, and one byte more is refused. The streamed row sends 3 MiB and then 1 MiB +
  // 1 byte without an announced length, so the limit must also hold while data arrives.
  const struct {
    const char* what;
    Response response;
    const char* version;  // of the release found; empty: none
    const char* error;
  } cases[] = {
      {"newer", {.pieces = {manifest("0.2.0", file, signature_).dump()}}, "0.2.0", ""},
      {"newer patch", {.pieces = {manifest("0.1.2", file, signature_).dump()}}, "0.1.2", ""},
      {"newer build of the same version", {.pieces = {manifest("0.1.1+2", file, signature_).dump()}}, "0.1.1+2", ""},
      {"equal", {.pieces = {manifest("0.1.1", file, signature_).dump()}}, "", ""},
      {"lower", {.pieces = {manifest("0.1.0", file, signature_).dump()}}, "", ""},
      {"pre-release of the running version", {.pieces = {manifest("0.1.1-rc.1", file, signature_).dump()}}, "", ""},
      {"no content", {.status = 204}, "", ""},
      {"not found", {.status = 404, .pieces = {"{}"}}, "", "Could not fetch a valid release JSON from the remote"},
      {"server error", {.status = 500}, "", "Could not fetch a valid release JSON from the remote"},
      {"a redirect to nowhere", {.status = 302}, "", "Could not fetch a valid release JSON from the remote"},
      {"foreign platform only",
       {.pieces = {Json{{"version", "0.2.0"}, {"platforms", {{"windows-x86_64", {{"url", file}, {"signature", "s"}}}}}}
                       .dump()}},
       "", "the release manifest has no entry for this platform (tried `linux-x86_64`)"},
      {"bad date",
       {.pieces = {Json{{"version", "0.2.0"}, {"pub_date", "yesterday"}, {"url", file}, {"signature", "s"}}.dump()}},
       "", "the release manifest's `pub_date` `yesterday` is not a date-time"},
      {"not JSON", {.pieces = {"<html>"}}, "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
      // About 200 KB that would take the reader's stack with it.
      {"nested a hundred thousand deep", {.pieces = {std::string(100'000, '[') + std::string(100'000, ']')}}, "",
       "JSON nested deeper than 512 levels"},
      {"a deep platform entry",
       {.pieces = {R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + std::string(600, '[') +
                   std::string(600, ']') + "}}"}},
       "", "JSON nested deeper than 512 levels"},
      {"larger than 4 MiB, announced", {.pieces = {std::string((4 << 20) + 1, ' ')}}, "",
       "the release manifest is larger than 4 MiB"},
      {"larger than 4 MiB, streamed",
       {.pieces = {std::string(3 << 20, ' '), std::string((1 << 20) + 1, ' ')}, .length = Length::chunked}, "",
       "the release manifest is larger than 4 MiB"},
      {"4 MiB exactly",
       {.pieces = {manifest("0.2.0", file, signature_).dump() +
                   std::string((4 << 20) - manifest("0.2.0", file, signature_).dump().size(), ' ')}},
       "0.2.0", ""},
  };
  for (const auto& c : cases) {
    server_.route("/manifest.json", c.response);
    // New for each row, so a check that throws leaves it empty and the version compares as empty
    // text.
    std::optional<u::Release> release;
    EXPECT_EQ(error_of([&] { release = updater(server_.url("/manifest.json")).check(); }), c.error) << c.what;
    EXPECT_EQ(release ? release->version : "", c.version) << c.what;
  }

  // The table compared only versions. Here a manifest with all its fields is read once, to compare
  // the other members of the release.
  serve_manifest(manifest("0.2.0", file, signature_));
  const auto release = updater(server_.url("/manifest.json")).check();
  ASSERT_TRUE(release);
  EXPECT_EQ(release->download_url, file);
  EXPECT_EQ(release->signature, signature_);
  EXPECT_EQ(release->notes, "Исправления");
  EXPECT_EQ(release->pub_date, "2026-12-17T08:00:00Z");
  // The server records a request before it answers, so once check has returned, the last entry is
  // this check's request.
  const Request request = server_.requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/manifest.json");
  EXPECT_EQ(request.headers.at("accept"), "application/json");
  // The user agent carries the running version, not the 0.2.0 that is offered.
  EXPECT_EQ(request.headers.at("user-agent"), "updater/0.1.1");
}

TEST_F(UpdaterAgainstServer, TrustsOnlyTheGivenAuthorityAndTheRightName) {
  serve_manifest(manifest("0.2.0", server_.url("/package"), signature_));
  // The system's store does not know the test authority.
  const std::string untrusted = error_of([&] { updater(server_.url("/manifest.json"), {}).check(); });
  // Only one word is looked for, since the message as a whole is not fixed by this test; the full
  // text is printed on failure.
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  // "localhost" is one of the certificate's names.
  EXPECT_EQ(error_of([&] {
              updater("https://localhost:" + std::to_string(server_.port()) + "/manifest.json").check();
            }),
            "");

  // The client is given this server's own authority, so the chain of certificates is in order and
  // the name is the only thing left to object to.
  HttpsServer elsewhere(*foreign_);  // a certificate for another name
  elsewhere.route("/manifest.json", {.pieces = {manifest("0.2.0", "x", "y").dump()}});
  const std::string wrong_name = error_of([&] { updater(elsewhere.url("/manifest.json"), foreign_->ca).check(); });
  EXPECT_NE(wrong_name.find("127.0.0.1"), std::string::npos) << wrong_name;
}

TEST_F(UpdaterAgainstServer, RefusesAddressesThatAreNotHttps) {
  u::UpdaterPlugin plugin;
  plugin.configure({{"pubkey", key_->public_base64}}, "0.1.1", dir_->path() / "data");
  // Refused when the endpoint is set: build is not called in this loop.
  for (const char* address : {"http://127.0.0.1:1/manifest.json", "ftp://example.kz/m", "mailto:a@b.kz"}) {
    EXPECT_EQ(error_of([&] { plugin.builder().endpoints({u::Url::parse(address)}); }),
              "The configured updater endpoint must use a secure protocol like `https`.")
        << address;
  }
  EXPECT_EQ(error_of([&] { plugin.builder().build(); }), "the updater has no endpoint");
  // configure stands outside error_of here and below, so the test also requires that it accepts
  // the bad value without an error. The complaint comes only when the updater is built.
  plugin.configure({{"windows", {{"installMode", "quiet"}}}}, "0.1.1", dir_->path() / "data");
  EXPECT_EQ(error_of([&] { plugin.builder().endpoints({u::Url::parse(server_.url("/m"))}).build(); }),
            "the install mode `quiet` is not supported");
  // Two numbers are not enough: a semantic version needs major, minor and patch.
  plugin.configure({}, "0.1", dir_->path() / "data");
  EXPECT_EQ(error_of([&] { plugin.builder().endpoints({u::Url::parse(server_.url("/m"))}).build(); }),
            "the application version `0.1` is not a semantic version");
  // The last two builds name an address of this server, so a count of 0 shows that they failed
  // before any connection was made.
  EXPECT_EQ(server_.connections(), 0);
}

// Sends the same package with its length announced, in chunks, and ended by the close. The result
// must be the same in all three; only the total passed to the callback differs.
TEST_F(UpdaterAgainstServer, DownloadsPieceByPieceAndVerifies) {
  for (const Length length : {Length::announced, Length::chunked, Length::until_close}) {
    std::vector<Event> events;
    Counter received;
    // Runs on the server's thread and holds back piece i until the client has reported i pieces:
    // piece 1 waits for one event and piece 2 for two. Without it, pieces could arrive together
    // and the count of three events would depend on timing. The hook refers to this round's
    // Counter, so the route must be set again before any later download.
    server_.route("/package", {.pieces = pieces(), .length = length, .before_piece = [&](std::size_t i) {
                                 received.wait_for(i);
                               }});
    // Built by hand, without a check. The manifest address below only serves to build the updater;
    // download uses the address in the release.
    const u::Release release{"0.2.0", {}, {}, server_.url("/package"), signature_};
    const auto file = updater(server_.url("/manifest.json")).download(release, [&](std::size_t chunk, auto total) {
      events.push_back({chunk, total});
      received.add();
    });
    EXPECT_EQ(std::string(file.begin(), file.end()), package_);
    // An ASSERT, because the loop below reads three elements and must not run with fewer.
    ASSERT_EQ(events.size(), 3u);
    // Only the announced form tells the client the size in advance, 5500 here; the other two must
    // report no total and not a guess.
    const std::optional<std::uint64_t> total =
        length == Length::announced ? std::optional<std::uint64_t>(package_.size()) : std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(events[i].chunk, pieces()[i].size());
      EXPECT_EQ(events[i].total, total);
    }
    const Request request = server_.requests().back();
    EXPECT_EQ(request.headers.at("accept"), "application/octet-stream");
  }
}

TEST_F(UpdaterAgainstServer, ReadsTheAnnouncedLengthOnlyWhenPlain) {
  // A length header in the route replaces the server's own, so the client sees exactly these
  // spellings: with one space, with none, and in lower case with spaces on both sides. The value
  // is the true size of the package, so the transfer itself still completes.
  const struct {
    const char* header;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"Content-Length: 5500", 5500},
      {"Content-Length:5500", 5500},
      {"content-length:   5500  ", 5500},
  };
  for (const auto& c : cases) {
    std::vector<Event> events;
    server_.route("/package", {.headers = {c.header}, .pieces = {package_}});
    const u::Release release{"0.2.0", {}, {}, server_.url("/package"), signature_};
    updater(server_.url("/manifest.json")).download(release, [&](std::size_t chunk, auto total) {
      events.push_back({chunk, total});
    });
    // Without any event the loop below would compare nothing and pass. The sizes of the pieces are
    // not checked, as the package is sent here as one piece.
    ASSERT_FALSE(events.empty()) << c.header;
    for (const auto& event : events) EXPECT_EQ(event.total, c.total) << c.header;
  }
}

TEST_F(UpdaterAgainstServer, DownloadFailures) {
  server_.route("/moved", {.status = 302, .headers = {"Location: " + server_.url("/package")}});
  server_.route("/package", {.pieces = pieces()});
  // The progress column separates two kinds of failure. With an error status the body must not
  // reach the callback, even when there is one. A bad signature or version is found only after the
  // data has arrived, so there pieces were reported before the error. The server sends "Test" as
  // its reason for all statuses, so words like "Not Found" come from the client's side, and 599
  // has none. The tampered package has one byte replaced at offset 100 and keeps its length of
  // 5500.
  const struct {
    const char* what;
    Response response;
    std::string signature;
    const char* error;
    bool progress;  // whether pieces arrived before the failure
  } cases[] = {
      {"not found", {.status = 404, .pieces = {"no such file"}}, signature_,
       "Download request failed with status: 404 Not Found", false},
      {"forbidden, empty", {.status = 403}, signature_, "Download request failed with status: 403 Forbidden", false},
      {"gone", {.status = 410, .pieces = {"x"}, .length = Length::chunked}, signature_,
       "Download request failed with status: 410 Gone", false},
      {"unusual status", {.status = 599}, signature_, "Download request failed with status: 599", false},
      {"another key", {.pieces = pieces()}, other_signature_,
       "The signature was created with a different key than the one provided", true},
      {"tampered", {.pieces = {package_.substr(0, 100) + "X" + package_.substr(101)}}, signature_,
       "The signature verification failed", true},
      {"bad signature text", {.pieces = pieces()}, "!!", "the signature is not valid base64 text", true},
      {"an older release offered as this one", {.pieces = pieces()}, older_signature_,
       "the installer is signed as version 0.0.1, not as the offered 0.2.0", true},
  };
  for (const auto& c : cases) {
    server_.route("/file", c.response);
    std::size_t events = 0;
    const u::Release release{"0.2.0", {}, {}, server_.url("/file"), c.signature};
    // The count in the callback feeds the progress check below, so one download tests both the
    // error and when it came.
    EXPECT_EQ(error_of([&] { updater(server_.url("/manifest.json")).download(release, [&](auto, auto) { ++events; }); }),
              c.error)
        << c.what;
    EXPECT_EQ(events > 0, c.progress) << c.what;
  }
  // A redirect is followed; only the final answer's body counts.
  std::size_t received = 0;
  // The release names the redirecting address, while the signature is that of the package behind
  // it. The received bytes must add up to 5500, the size of the final body alone.
  const u::Release moved{"0.2.0", {}, {}, server_.url("/moved"), signature_};
  const auto file = updater(server_.url("/manifest.json")).download(moved, [&](std::size_t chunk, auto) {
    received += chunk;
  });
  EXPECT_EQ(std::string(file.begin(), file.end()), package_);
  EXPECT_EQ(received, package_.size());
}

// Plain http would let anyone on the way hand out an older, genuinely signed
// release: no hop of the check or of the download may leave https.
TEST_F(UpdaterAgainstServer, EveryHopIsHttps) {
  // This is the port of the HTTPS server itself. It counts a connection before the TLS handshake,
  // so a plain http attempt would show in the count even though it could never get an answer.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_.port());
  server_.route("/to-plain", {.status = 302, .headers = {"Location: " + plain + "/package"}});
  server_.route("/manifest-to-plain", {.status = 301, .headers = {"Location: " + plain + "/manifest.json"}});
  server_.route("/package", {.pieces = pieces()});
  const char* redirected = "the update server redirected to an address that is not https";
  const char* refused = "the release's download address must use https";

  EXPECT_EQ(error_of([&] { updater(server_.url("/manifest-to-plain")).check(); }), redirected);
  // The one connection is the first hop, which delivered the redirect. A second would mean that
  // the client had followed it to the plain address before refusing.
  EXPECT_EQ(server_.connections(), 1);

  // A plain address in the release is refused with no connection at all, and writing the scheme in
  // capitals makes no difference. For a redirect one connection is needed to learn of it, and none
  // may follow.
  const struct {
    const char* what;
    std::string url;
    const char* error;
    int connections;  // made to the server
  } cases[] = {
      {"download address over http", plain + "/package", refused, 0},
      {"download address in capitals", "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/package", refused, 0},
      {"redirect to http", server_.url("/to-plain"), redirected, 1},
  };
  for (const auto& c : cases) {
    // The server's count runs on through the rows, so each row is measured by the difference.
    const int before = server_.connections();
    std::size_t events = 0;
    const u::Release release{"0.2.0", {}, {}, c.url, signature_};
    EXPECT_EQ(error_of([&] { updater(server_.url("/manifest.json")).download(release, [&](auto, auto) { ++events; }); }),
              c.error)
        << c.what;
    EXPECT_EQ(events, 0u) << c.what;
    EXPECT_EQ(server_.connections() - before, c.connections) << c.what;
  }
}

TEST_F(UpdaterAgainstServer, RefusesAnInstallerLargerThanTheLimit) {
  // One byte below the size of the package: 5499 for 5500 bytes.
  const std::uint64_t limit = package_.size() - 1;
  // An announced length of 5500 is refused from the header, before any piece is passed on. In
  // chunks the size is not known in advance: 2000 and then 4000 bytes fit within 5499, and the
  // third piece would make 5500, so two events come before the error.
  const struct {
    const char* what;
    Length length;
    std::size_t events;  // pieces passed on before the limit was reached
  } cases[] = {
      {"announced", Length::announced, 0},
      {"streamed", Length::chunked, 2},
  };
  for (const auto& c : cases) {
    server_.route("/package", {.pieces = pieces(), .length = c.length});
    std::size_t events = 0;
    const u::Release release{"0.2.0", {}, {}, server_.url("/package"), signature_};
    EXPECT_EQ(error_of([&] {
                updater(server_.url("/manifest.json"), certificates_->ca, "0.1.1", limit)
                    .download(release, [&](auto, auto) { ++events; });
              }),
              "the installer is larger than " + std::to_string(limit) + " bytes")
        << c.what;
    EXPECT_EQ(events, c.events) << c.what;
  }
  // At the limit exactly it passes.
  server_.route("/package", {.pieces = pieces()});
  // Here the limit equals the size, 5500 bytes. The limit is inclusive, and the download must pass
  // the signature and version checks as well for the error to stay empty.
  const u::Release release{"0.2.0", {}, {}, server_.url("/package"), signature_};
  EXPECT_EQ(error_of([&] {
              updater(server_.url("/manifest.json"), certificates_->ca, "0.1.1", package_.size())
                  .download(release, [](auto, auto) {});
            }),
            "");
}

}  // namespace
