/*
 * Handles both ends of a command call: typed reading of its JSON arguments and delivery of its
 * answer. The arg specialisations find the key through lookup, check the JSON type and range, and
 * go through invalid, which throws an Error naming key and command, when the value does not fit.
 * Reply hands success or failure to its sink once; later answers are ignored.
 */
#include "webview/command.hpp"

#include <limits>
#include <utility>

namespace webview {

namespace {

constexpr auto kDropped = "the command ended without an answer";

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

[[noreturn]] void invalid(const CommandCall& call, std::string_view key, const std::string& reason) {
  throw Error("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
}

const Json& lookup(const CommandCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  // Arguments that are not a JSON object also end here as a missing key, since find then returns
  // end(). A key holding null counts as present and fails later on its type.
  if (it == call.args.end()) {
    invalid(call, key, "command " + call.name + " missing required key " + std::string(key));
  }
  return *it;
}

// An unsigned integer no larger than `max`; `expected` names the type in the reason.
std::uint64_t unsigned_value(const CommandCall& call, std::string_view key, const Json& value, std::uint64_t max,
                             const char* expected) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= max) return value.get<std::uint64_t>();
  // Takes non-negative numbers stored as signed. An unsigned value beyond the int64 range turns
  // negative in this conversion and so is refused as well.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(value.get<std::int64_t>()) <= max) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  // For a u16, 70000 is an invalid value, while 1.5 or a string is an invalid type.
  if (value.is_number_integer()) invalid(call, key, "invalid value: " + describe(value) + ", expected " + expected);
  invalid(call, key, "invalid type: " + describe(value) + ", expected " + expected);
}

}  // namespace

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) sink_(false, kDropped);
    sink_ = std::move(other.sink_);
    // A moved-from std::function may still hold a target; without this, the destructor of other
    // could send a second answer.
    other.sink_ = nullptr;
  }
  return *this;
}

Reply::~Reply() {
  // A reply that goes away unanswered still reports a failure to its sink.
  if (sink_) sink_(false, kDropped);
}

void Reply::resolve(const Json& value) {
  if (!sink_) return;
  // The member is emptied before the call, so a sink that comes back to this reply finds nothing
  // left to answer.
  auto sink = std::exchange(sink_, nullptr);
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw, with the sink
  // already taken out and no answer sent.
  sink(true, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Reply::reject(std::string text) {
  if (!sink_) return;
  auto sink = std::exchange(sink_, nullptr);
  sink(false, std::move(text));
}

template <>
std::string CommandCall::arg<std::string>(std::string_view key) const {
  const Json& value = lookup(*this, key);
  if (!value.is_string()) invalid(*this, key, "invalid type: " + describe(value) + ", expected a string");
  return value.get<std::string>();
}

template <>
std::uint16_t CommandCall::arg<std::uint16_t>(std::string_view key) const {
  return static_cast<std::uint16_t>(
      unsigned_value(*this, key, lookup(*this, key), std::numeric_limits<std::uint16_t>::max(), "u16"));
}

template <>
std::uint32_t CommandCall::arg<std::uint32_t>(std::string_view key) const {
  return static_cast<std::uint32_t>(
      unsigned_value(*this, key, lookup(*this, key), std::numeric_limits<std::uint32_t>::max(), "u32"));
}

template <>
std::vector<std::uint8_t> CommandCall::arg<std::vector<std::uint8_t>>(std::string_view key) const {
  const Json& value = lookup(*this, key);
  if (!value.is_array()) invalid(*this, key, "invalid type: " + describe(value) + ", expected a sequence");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    // Items are checked under the array's own key: [1, 256] throws at 256 and no partial result is
    // returned.
    bytes.push_back(static_cast<std::uint8_t>(unsigned_value(*this, key, item, 255, "u8")));
  }
  return bytes;
}

}  // namespace webview
