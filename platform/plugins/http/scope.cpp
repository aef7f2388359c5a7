/*
 * Decides whether an address matches a list of URL patterns. The patterns are cut into parts by
 * hand once, when the scope is built, and a malformed one throws there. An address under test is
 * parsed by libcurl instead, and its parts are compared with each pattern's until one pattern
 * matches in full. An address that cannot be parsed is refused, not reported. The helpers in
 * http_url wrap libcurl's URL handles for parsing, resolving and comparing origins.
 */
#include "plugins/http.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <webview/command.hpp>

#include "url.hpp"

namespace plugins {

namespace http_url {

// Without flags libcurl guesses no scheme, so "shop.test/x" gives null, as does a failed
// allocation.
Url parse(const std::string& text) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  return url;
}

Url resolve(CURLU* base, const std::string& reference) {
  Url url(curl_url_dup(base));
  // The same leniency libcurl itself uses for a Location header.
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return nullptr;
  }
  return url;
}

// An absent part and a failed lookup both come back as "", so callers cannot tell them apart.
std::string part(CURLU* url, CURLUPart what, unsigned flags) {
  char* value = nullptr;
  if (curl_url_get(url, what, &value, flags) != CURLUE_OK || !value) return {};
  std::string result(value);
  curl_free(value);
  return result;
}

std::string text(CURLU* url) {
  Url copy(curl_url_dup(url));
  if (!copy) return {};
  curl_url_set(copy.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return part(copy.get(), CURLUPART_URL);
}

long effective_port(CURLU* url) { return std::atol(part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str()); }

bool same_origin(CURLU* a, CURLU* b) {
  return part(a, CURLUPART_SCHEME) == part(b, CURLUPART_SCHEME) && part(a, CURLUPART_HOST) == part(b, CURLUPART_HOST) &&
         effective_port(a) == effective_port(b);
}

}  // namespace http_url

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Runs of "*" are one wildcard.
std::string squeeze_stars(std::string_view pattern) {
  std::string result;
  for (char c : pattern) {
    if (c == '*' && !result.empty() && result.back() == '*') continue;
    result += c;
  }
  return result;
}

// Wildcard match; `star_takes_one` makes "*" stand for one or more characters.
bool glob(std::string_view pattern, std::string_view text, bool star_takes_one) {
  // matches[j]: pattern[i..] matches text[j..], filled from the end of the pattern.
  const std::size_t n = text.size();
  std::vector<char> next(n + 1, 0), current(n + 1, 0);
  // An exhausted pattern matches only exhausted text.
  next[n] = 1;
  for (std::size_t i = pattern.size(); i-- > 0;) {
    current.assign(n + 1, 0);
    for (std::size_t j = n + 1; j-- > 0;) {
      if (pattern[i] == '*') {
        const bool take_none = !star_takes_one && next[j];
        // The star takes text[j] and then either goes on (current) or stops (next). j runs
        // downwards so that current[j + 1] is already filled. For "*.test" as a host, "a.test"
        // matches through next[1], while ".test" fails because the star may not be empty.
        const bool take_one_more = j < n && (current[j + 1] || next[j + 1]);
        current[j] = take_none || take_one_more;
      } else {
        current[j] = j < n && pattern[i] == text[j] && next[j + 1];
      }
    }
    std::swap(next, current);
  }
  return next[0];
}

}  // namespace

UrlScope::UrlScope(const std::vector<std::string>& patterns) {
  for (const std::string& text : patterns) {
    const auto invalid = [&](const char* why) { return webview::Error("invalid url pattern `" + text + "`: " + why); };
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0) throw invalid("no scheme");
    Pattern pattern;
    pattern.scheme = lower(text.substr(0, scheme_end));

    std::string_view rest = std::string_view(text).substr(scheme_end + 3);
    const auto authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);
    // User name and password are not compared.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The colons inside a bracketed address are skipped: in "[::1]:8080" the search starts at the
    // "]" and finds the port's colon.
    const auto host_end = authority.starts_with('[') ? authority.find(']') : std::string_view::size_type(0);
    if (host_end == std::string_view::npos) throw invalid("unclosed IPv6 address");
    const auto colon = authority.find(':', host_end);
    pattern.host = lower(squeeze_stars(authority.substr(0, colon)));
    if (pattern.host.empty()) throw invalid("no host");
    if (colon != std::string_view::npos) {
      const std::string_view port = authority.substr(colon + 1);
      unsigned value = 0;
      const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
      if (port == "*") {
        pattern.port = "*";
      } else if (!port.empty() && error == std::errc() && end == port.data() + port.size() && value <= 65535) {
        // Written back from the number, so "0080" compares equal to port 80.
        pattern.port = std::to_string(value);
      } else if (!port.empty()) {
        throw invalid("bad port");
      }
    }

    // The fragment is cut off before the query because it may itself contain "?". A bare "?" or
    // "#" leaves an empty pattern, which admits only an empty part, unlike an absent one.
    const auto fragment_start = rest.find('#');
    pattern.fragment = fragment_start == std::string_view::npos ? "*" : squeeze_stars(rest.substr(fragment_start + 1));
    rest = rest.substr(0, fragment_start);
    const auto query_start = rest.find('?');
    pattern.query = query_start == std::string_view::npos ? "*" : squeeze_stars(rest.substr(query_start + 1));
    rest = rest.substr(0, query_start);
    pattern.path = rest.empty() || rest == "/" ? "*" : squeeze_stars(rest);
    patterns_.push_back(std::move(pattern));
  }
}

// Null settings give a scope that admits nothing; one bad entry rejects the whole list.
UrlScope UrlScope::from_settings(const nlohmann::json& scope) {
  std::vector<std::string> patterns;
  if (scope.is_array()) {
    for (const auto& entry : scope) {
      if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) {
        patterns.push_back(entry["url"].get<std::string>());
      } else {
        throw webview::Error("invalid http scope entry: " + entry.dump());
      }
    }
  } else if (!scope.is_null()) {
    throw webview::Error("invalid http scope: expected a list");
  }
  return UrlScope(patterns);
}

bool UrlScope::admits(std::string_view url) const {
  const auto parsed = http_url::parse(std::string(url));
  return parsed && admits(parsed.get());
}

bool UrlScope::admits(Curl_URL* url) const {
  using http_url::part;
  const std::string scheme = lower(part(url, CURLUPART_SCHEME));
  const std::string host = lower(part(url, CURLUPART_HOST));
  const long port = http_url::effective_port(url);
  if (scheme.empty() || host.empty()) return false;
  const std::string path = part(url, CURLUPART_PATH);
  const std::string query = part(url, CURLUPART_QUERY);
  const std::string fragment = part(url, CURLUPART_FRAGMENT);

  return std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) {
    // Like a query or fragment, a port the pattern does not name is not compared.
    const bool port_matches = p.port.empty() || p.port == "*" || p.port == std::to_string(port);
    return port_matches && p.scheme == scheme && glob(p.host, host, true) && glob(p.path, path, false) &&
           glob(p.query, query, false) && glob(p.fragment, fragment, false);
  });
}

}  // namespace plugins
