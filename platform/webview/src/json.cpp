/*
 * Refuses over-deep JSON text before a parser sees it: a linear scan counts open brackets, and
 * only text within the limit is parsed. One entry point reports failure by throwing Error, the
 * other by returning a discarded value. Values that are already built are measured separately,
 * with a stack kept in a vector instead of recursion.
 */
#include <webview/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace webview {

namespace {

std::string too_deep(std::size_t max_depth) {
  return "JSON nested deeper than " + std::to_string(max_depth) + " levels";
}

}  // namespace

// Stops as soon as the depth passes `max_depth`. In valid JSON these brackets
// are exactly the objects and arrays; in anything else the parser reports its
// own error afterwards.
bool json_text_nests_within(std::string_view text, std::size_t max_depth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    // Brackets inside a string do not count. A backslash covers exactly one character after it, so
    // an escaped quote leaves the string open.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // Text such as "][" would otherwise wrap the unsigned counter.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Json parse_json_limited(std::string_view text, std::size_t max_depth) {
  if (!json_text_nests_within(text, max_depth)) throw Error(too_deep(max_depth));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw Error(e.what());
  }
}

Json parse_json_limited_or_discarded(std::string_view text, std::size_t max_depth) noexcept {
  try {
    if (!json_text_nests_within(text, max_depth)) return Json(Json::value_t::discarded);
    // The last argument turns parse exceptions off, so a syntax error comes back as a discarded
    // value.
    return Json::parse(text, nullptr, false);
  } catch (...) {  // out of memory
    return Json(Json::value_t::discarded);
  }
}

std::size_t json_depth(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied out, not referenced, because pop_back destroys the element.
    const auto [current, above] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    const std::size_t depth = above + 1;
    if (depth > deepest) deepest = depth;
    for (const auto& child : *current) {
      if (child.is_structured()) pending.emplace_back(&child, depth);
    }
  }
  return deepest;
}

void check_json_depth(const Json& value, std::string_view what, std::size_t max_depth) {
  if (json_depth(value) > max_depth) {
    throw Error(std::string(what) + " is nested deeper than " + std::to_string(max_depth) + " levels");
  }
}

}  // namespace webview
