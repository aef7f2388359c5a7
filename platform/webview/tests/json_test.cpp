// The reader for JSON from outside the program, and the depth of values.
#include <gtest/gtest.h>

#include <string>

#include <webview/json.hpp>

namespace {

using webview::Json;

// A depth of 3 gives [[[]]].
std::string nested_text(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Built without recursion, as a parser would.
Json nested_value(std::size_t depth) {
  // The innermost list is already level 1, so the loop wraps it depth - 1 times; a depth of 0
  // still gives one level.
  Json value = Json::array();
  for (std::size_t i = 1; i < depth; ++i) {
    Json outer = Json::array();
    // Moved, because a copy would recurse through every level built so far.
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

// `lists` nested lists around `objects` nested objects.
std::string objects_in_lists(std::size_t lists, std::size_t objects) {
  std::string text(lists, '[');
  // Each round opens an object whose value is the next one, and the bare {} below is the
  // innermost. One list and two objects give [{"a":{}}]. The count of objects must be at least 1,
  // or objects - 1 wraps.
  for (std::size_t i = 1; i < objects; ++i) text += R"({"a":)";
  text += "{}" + std::string(objects - 1, '}') + std::string(lists, ']');
  return text;
}

// Gives the message of the Error thrown, or empty text when the document parses. Another exception
// type passes through and fails the test.
std::string error_of(std::string_view text) {
  try {
    webview::parse_json_limited(text);
  } catch (const webview::Error& e) {
    return e.what();
  }
  return "";
}

TEST(LimitedJson, RefusesDocumentsNestedDeeperThanTheLimit) {
  // The escaped quote keeps the string open, so the four brackets and 1000 braces after it are
  // text and the real depth is 1.
  const std::string deep_in_a_string = R"(["\"[[[[)" + std::string(1000, '{') + R"("])";
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"a number", "5", ""},
      {"an empty list", "[]", ""},
      {"objects and lists at the limit", objects_in_lists(256, 256), ""},
      {"objects one level more", objects_in_lists(256, 257), "JSON nested deeper than 512 levels"},
      {"lists at the limit", nested_text(512), ""},
      {"one level more", nested_text(513), "JSON nested deeper than 512 levels"},
      {"a hundred thousand levels", nested_text(100'000), "JSON nested deeper than 512 levels"},
      {"unclosed, deep", std::string(600, '{'), "JSON nested deeper than 512 levels"},
      {"brackets inside a text", deep_in_a_string, ""},
      {"not JSON", "<html>",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - invalid "
       "literal; last read: '<'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << c.what;
    // Both readers must agree: an empty expected error means a usable value, any other text a
    // discarded one.
    EXPECT_EQ(webview::parse_json_limited_or_discarded(c.text).is_discarded(), *c.error != '\0') << c.what;
  }
  EXPECT_EQ(webview::parse_json_limited(deep_in_a_string), Json::array({std::string("\"[[[[") + std::string(1000, '{')}));
  EXPECT_EQ(webview::parse_json_limited(nested_text(3), 3), nested_value(3));
  // Four levels pass under the default limit of 512, and the next line refuses the same text under
  // a limit of 3.
  EXPECT_EQ(error_of(nested_text(4)), "");
  EXPECT_THROW(webview::parse_json_limited(nested_text(4), 3), webview::Error);
}

TEST(LimitedJson, MeasuresTheDepthOfAnyValueWithoutRecursion) {
  EXPECT_EQ(webview::json_depth(Json(5)), 0u);
  EXPECT_EQ(webview::json_depth(Json("text")), 0u);
  EXPECT_EQ(webview::json_depth(Json::object()), 1u);
  // The outer object is level 1, the list 2, the object in it 3 and the empty list 4; the branch
  // under "c" reaches only 2.
  EXPECT_EQ(webview::json_depth(Json::parse(R"({"a":[1,{"b":[]}],"c":{}})")), 4u);
  const Json deep = nested_value(100'000);  // copying or printing it would overflow the stack
  EXPECT_EQ(webview::json_depth(deep), 100'000u);
  EXPECT_NO_THROW(webview::check_json_depth(nested_value(512), "the value"));
  try {
    webview::check_json_depth(deep, "the value");
    // Reached only when the check did not throw.
    ADD_FAILURE() << "accepted";
  } catch (const webview::Error& e) {
    EXPECT_STREQ(e.what(), "the value is nested deeper than 512 levels");
  }
}

}  // namespace
