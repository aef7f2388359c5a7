#pragma once
// libcurl's URL handles, shared by the scope and the client.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace plugins::http_url {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// An absolute URL of a scheme libcurl knows; null when it is not one.
Url parse(const std::string& text);
// `reference` (absolute or relative) resolved against `base`; null on failure.
Url resolve(CURLU* base, const std::string& reference);
// One part of the URL ("" when absent).
std::string part(CURLU* url, CURLUPart what, unsigned flags = 0);
// The URL as text without its fragment, as a response reports it.
std::string text(CURLU* url);
// The port actually used: the explicit one, or the scheme's default.
long effective_port(CURLU* url);
bool same_origin(CURLU* a, CURLU* b);

}  // namespace plugins::http_url
