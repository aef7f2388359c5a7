/*
 * Checks which URLs a UrlScope admits and which patterns it will not accept. The first two tests
 * build one scope each and run a table through admits(), each row pairing a URL with the expected
 * answer. The last test covers the empty scope, building from settings, and malformed input, which
 * must throw webview::Error while the scope is being built.
 */
#include <gtest/gtest.h>

#include <webview/command.hpp>

#include "plugins/http.hpp"

namespace {

const std::vector<std::string> kConfigured = {"https://**", "http://localhost:*", "http://127.0.0.1:*", "http://*.test",
                                              "http://*.test/**"};

TEST(UrlScope, AdmitsOnlyWhatTheConfiguredPatternsName) {
  const plugins::UrlScope scope(kConfigured);
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      // any https address: a pattern that names no port takes every port
      {"https://cloud.example.kz/api/v1/items?x=1#top", true},
      {"https://EXAMPLE.com/", true},
      {"https://example.com:443/", true},
      {"https://example.com:8443/", true},
      // ":*" takes every port, the default one included
      {"http://localhost/", true},
      {"http://localhost:1420/x", true},
      {"http://127.0.0.1:8080/x?y#z", true},
      {"http://127.0.0.1/", true},
      {"http://0x7f.0.0.1:9000/", true},  // the same address, spelled otherwise
      {"http://127.0.0.2/", false},
      {"http://127.0.0.2:8080/", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1.example.com/", false},
      // "*." takes one or more labels
      {"http://shop.test/x", true},
      {"http://a.b.test/deep/path/", true},
      {"http://shop.TEST/", true},
      {"http://test/", false},
      {"http://.test/", false},
      {"http://shop.test.example.com/", false},
      {"http://shop.test:8080/x", true},
      // authority tricks resolve to the host actually reached
      {"http://127.0.0.1:80@example.com/", false},
      {"http://localhost@example.com/", false},
      {"http://example.com#@127.0.0.1/", false},
      {"http://example.com/?@localhost/", false},
      // other hosts and schemes
      {"http://example.com/", false},
      {"ftp://localhost/file", false},
      {"file:///etc/passwd", false},
      {"ws://localhost:1/", false},
      {"not a url", false},
      {"", false},
  };
  // EXPECT lets the loop go on after a mismatch, and the streamed URL tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(scope.admits(c.url), c.admitted) << c.url;
}

TEST(UrlScope, NamedPathsQueriesAndPortsMustMatch) {
  // The first pattern pins port and path: a URL without a port means 80 and does not match 8080,
  // and "/v1" lacks the slash that the pattern has before its "*".
  const plugins::UrlScope scope(
      {"http://api.example.com:8080/v1/*", "https://example.org/?lang=*", "https://files.example.org/"});
  const struct {
    const char* url;
    bool admitted;
  } cases[] = {
      {"http://api.example.com:8080/v1/items", true},
      {"http://api.example.com:8080/v1/a/b/c", true},
      {"http://api.example.com:8080/v2/items", false},
      {"http://api.example.com:8080/v1", false},
      {"http://api.example.com/v1/items", false},
      {"https://example.org/?lang=kk", true},
      {"https://example.org/anything?lang=ru", true},  // the path is only "/": any path
      {"https://example.org/", false},                 // the named query is missing
      {"https://files.example.org/a/b.pdf", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.admits(c.url), c.admitted) << c.url;
}

TEST(UrlScope, EmptyScopeAdmitsNothingAndBadPatternsAreRefusedAtOnce) {
  EXPECT_FALSE(plugins::UrlScope().admits("https://example.com/"));
  // Null settings give an empty scope, whereas settings of the wrong shape throw, as the last two
  // checks expect.
  EXPECT_FALSE(plugins::UrlScope::from_settings(nullptr).admits("http://localhost/"));
  EXPECT_TRUE(plugins::UrlScope::from_settings({{{"url", "http://localhost:*"}}}).admits("http://localhost:5/"));
  // Each pattern breaks in its own way: no "://", an empty scheme, no host, a port that is not a
  // number, and a port above 65535.
  for (const char* pattern : {"localhost:*", "://x", "http://", "http://host:port/", "http://host:70000/"}) {
    EXPECT_THROW(plugins::UrlScope({pattern}), webview::Error) << pattern;
  }
  EXPECT_THROW(plugins::UrlScope::from_settings({{{"href", "https://**"}}}), webview::Error);
  EXPECT_THROW(plugins::UrlScope::from_settings("https://**"), webview::Error);
}

}  // namespace
