/*
 * Answers each OS query from a page with one JSON value, taken from compile-time macros, uname,
 * the process locale or gethostname. handle() picks the source by command name and returns false,
 * without replying, for a name it does not know. page_script() builds its object from the same
 * helpers, so both routes report the same platform and architecture.
 */
#include "plugins/os.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <clocale>
#include <string>

namespace plugins {

namespace {

std::string platform_name() {
#if defined(_WIN32)
  return "windows";
#elif defined(__ANDROID__)
  return "android";
#elif defined(__APPLE__)
  return "macos";
#else
  return "linux";
#endif
}

struct utsname uname_info() {
  // Zeroed first because the result of uname is not checked: if it fills nothing in, the fields
  // read as empty strings.
  struct utsname info {};
  uname(&info);
  return info;
}

// The user's locale as a BCP 47 tag ("ru-RU"), or null when it is the C locale.
// The program takes the user's settings at start, before any other thread
// runs; here the locale is only read.
webview::Json locale_tag() {
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  std::string name = current ? current : "";
  // Cutting the encoding and modifier comes before the C check: "ru_RU.UTF-8" becomes "ru_RU" and
  // then "ru-RU", while "C.UTF-8" becomes "C" and gives null.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return nullptr;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

webview::Json host_name() {
  // The zeroed buffer and the length of one byte less keep the name terminated even when it is
  // truncated.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !*name) return nullptr;
  return std::string(name);
}

class OsPlugin final : public webview::Plugin {
 public:
  std::string_view name() const override { return "os"; }

  bool handle(webview::CommandCall& call) override {
    const auto info = uname_info();
    webview::Json answer;
    if (call.name == "platform") answer = platform_name();
    else if (call.name == "arch") answer = std::string(info.machine);
    else if (call.name == "family") answer = platform_name() == "windows" ? "windows" : "unix";
    else if (call.name == "os_type") answer = platform_name();
    else if (call.name == "version") answer = std::string(info.release);
    else if (call.name == "locale") answer = locale_tag();
    else if (call.name == "exe_extension") answer = platform_name() == "windows" ? "exe" : "";
    else if (call.name == "hostname") answer = host_name();
    else return false;
    call.reply.resolve(answer);
    return true;
  }

  std::string page_script() const override {
    const auto info = uname_info();
    const webview::Json known = {{"platform", platform_name()}, {"arch", std::string(info.machine)}};
    // The dumped JSON serves as a JavaScript literal; defineProperty makes the window property
    // read-only and freeze does the same for its fields.
    return "Object.defineProperty(window, '__shell_os__', { value: Object.freeze(" + known.dump() + ") });\n";
  }
};

}  // namespace

std::unique_ptr<webview::Plugin> make_os_plugin() { return std::make_unique<OsPlugin>(); }

}  // namespace plugins
