#pragma once
// JSON from outside the program (pages, files, servers), read with a limit on
// nesting. The library's parser keeps its own stack, but copying, comparing
// and writing a value recurse once per level: a document nested a hundred
// thousand deep parses fine and then overflows the stack of whoever copies it.
// Every text the program did not write itself goes through here.
#include <cstddef>
#include <string_view>

#include <webview/command.hpp>

namespace webview {

// Objects and arrays inside one another, the outermost counting as one.
// Generous for any record the program exchanges, shallow enough for every
// thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses `text` as one JSON document. Throws Error with a text that says what
// is wrong: the parser's message, or "JSON nested deeper than 512 levels".
Json parse_json_limited(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The same, answering a discarded value (`is_discarded()`) instead of throwing.
Json parse_json_limited_or_discarded(std::string_view text, std::size_t max_depth = kMaxJsonDepth) noexcept;

// False when brackets outside strings nest deeper than `max_depth` in `text`
// (what the readers above refuse before parsing).
bool json_text_nests_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth) noexcept;

// How deeply objects and arrays nest in `value` (0 for a number, text, true,
// false or null; 1 for [] or {}). Walks the value without recursion, so it is
// safe on a value of any depth.
std::size_t json_depth(const Json& value);

// Throws Error("<what> is nested deeper than <max> levels") when `value` is.
void check_json_depth(const Json& value, std::string_view what, std::size_t max_depth = kMaxJsonDepth);

}  // namespace webview
