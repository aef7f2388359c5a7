#pragma once
// An HTTP client for pages, in place of their own fetch: a request is prepared
// and checked against the allow-list ("fetch"), sent ("fetch_send", answered
// with the response head), and its body read chunk by chunk as it arrives
// ("fetch_read_body"); a body ends only once all of it has arrived, anything
// else fails it. "fetch_cancel" aborts a request in flight and
// "fetch_cancel_body" drops a body. Transfers run on one worker thread of
// their own; the main thread never waits for the network.
//
// Redirects are followed here, each hop checked against the allow-list, and a
// hop ends with the redirect's head: its body is never waited for. A hop to
// another origin carries no credentials ("authorization", "x-store-id",
// "cookie"), and a redirect that would send a request body to another origin
// is refused.
//
// Connections are kept for later exchanges. A request other than GET or HEAD
// goes out once per call (and hop): when its connection ends before an
// answer, the call fails instead of sending it again, since the server may
// already have acted on it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <webview/plugin.hpp>

struct Curl_URL;  // libcurl's parsed URL (CURLU)

namespace plugins {

// The addresses pages may reach, as URL patterns: "https://**",
// "http://localhost:*", "http://*.test/**". A pattern names a scheme, a host,
// optionally a port, a path, a query and a fragment:
// - the scheme and host compare without regard to case; "*" in a host stands
//   for one or more characters, dots included ("*.test" admits "shop.test"
//   and "a.b.test", never "test" or "shop.test.example.com");
// - ":*" admits every port, the default one included, and so does a pattern
//   that names no port ("https://**" admits every https address);
// - "*" in a path, query or fragment stands for any characters, "/" included;
//   a path that is absent or only "/" admits every path, and an absent query
//   or fragment admits any.
// URLs are parsed by libcurl and compared part by part.
class UrlScope {
 public:
  UrlScope() = default;  // admits nothing
  // Throws webview::Error for a pattern without "scheme://" or with a bad port.
  explicit UrlScope(const std::vector<std::string>& patterns);
  // The plugin's settings: a list of {"url": pattern}.
  static UrlScope from_settings(const nlohmann::json& scope);

  bool admits(std::string_view url) const;
  bool admits(Curl_URL* url) const;

 private:
  struct Pattern {
    std::string scheme;
    std::string host;
    std::string port;  // "" or "*" any, else the number
    std::string path;
    std::string query;
    std::string fragment;
  };
  std::vector<Pattern> patterns_;
};

struct HttpTimeouts {
  std::chrono::milliseconds connect{10'000};
  // A transfer that moves no byte either way for this long fails (a body the
  // page is not reading does not count).
  std::chrono::milliseconds inactivity{30'000};
  // The whole exchange, from fetch_send to the body's last byte handed to the
  // page, redirects included: past it the request fails, or its body does,
  // however steadily bytes still trickle in or however slowly the page reads.
  // Five minutes carry 50 MB at about 1.5 Mbit/s.
  std::chrono::milliseconds total{300'000};
};

class HttpPlugin final : public webview::Plugin {
 public:
  // The scope comes from the application's settings in setup().
  HttpPlugin();
  explicit HttpPlugin(UrlScope scope, HttpTimeouts timeouts = {});
  ~HttpPlugin() override;

  std::string_view name() const override { return "http"; }
  void setup(webview::Application& app) override;
  bool handle(webview::CommandCall& call) override;
  // Aborts every transfer, answers every waiting call and joins the worker;
  // later calls fail.
  void shutdown() override;

 private:
  class Client;
  std::unique_ptr<Client> client_;
};

// The program's client: the scope from the application's settings, these deadlines.
std::unique_ptr<webview::Plugin> make_http_plugin(HttpTimeouts timeouts = {});

}  // namespace plugins
