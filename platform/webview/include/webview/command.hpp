#pragma once
// One call of a command from a page, and its answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace webview {

using Json = nlohmann::json;
class Application;

// A failure whose text is what the page's call is rejected with.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Answers a call exactly once, from any thread. A reply dropped without an
// answer rejects the call, so a page never waits forever.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string payload)>;  // payload: JSON value or error text
  Reply() = default;
  explicit Reply(Sink sink);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  void resolve(const Json& value);
  void reject(std::string text);
  bool answered() const { return !sink_; }

 private:
  Sink sink_;
};

struct CommandCall {
  std::string name;          // for a plugin: the plugin's command, without "plugin:<name>|"
  Json args;                 // always an object
  std::string window_label;  // the calling window
  Application* app = nullptr;
  Reply reply;

  // The argument `key`, read as T. Throws Error with the shell's texts:
  // "invalid args `{key}` for command `{name}`: {reason}".
  template <class T>
  T arg(std::string_view key) const;
};

template <> std::string CommandCall::arg<std::string>(std::string_view) const;
template <> std::uint16_t CommandCall::arg<std::uint16_t>(std::string_view) const;
template <> std::uint32_t CommandCall::arg<std::uint32_t>(std::string_view) const;
template <> std::vector<std::uint8_t> CommandCall::arg<std::vector<std::uint8_t>>(std::string_view) const;

// The program's handler for commands without a plugin prefix: true when it took the call.
using CommandHandler = std::function<bool(CommandCall& call)>;

}  // namespace webview
