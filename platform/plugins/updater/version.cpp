/*
 * Turns version text into a Version, or into nothing if any piece of it is malformed, and puts two
 * Versions in a total order. Parsing cuts the text from its right end: first what follows the plus
 * sign, then what follows the dash, then the three dotted numbers. Comparison walks the same parts
 * from the left and stops at the first difference.
 */
#include <algorithm>
#include <charconv>

#include "plugins/updater.hpp"

namespace plugins::updater {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A lone "0" passes but "01" does not, and a value too large for 64 bits is refused rather than
// wrapped.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at dots and refuses the whole list if one part is empty, so "", "a..b" and "a." all fail.
// With numbers_strict, "01" is refused while "0" and "01a" pass.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_strict) {
  std::vector<std::string> parts;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (!identifier_chars(part)) return std::nullopt;
    if (numbers_strict && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Digits compare as numbers (longer is larger once leading zeros are gone)
// and below words; words compare by their bytes.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a_number) {
    const auto strip = [](const std::string& s) {
      const auto first = s.find_first_not_of('0');
      // An all-zero identifier becomes an empty view, so "0" still ranks below "1" by length.
      return first == std::string::npos ? std::string_view() : std::string_view(s).substr(first);
    };
    const std::string_view x = strip(a);
    const std::string_view y = strip(b);
    // The digits are never converted, so their length cannot overflow: "10" beats "9" because two
    // digits outrank one.
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (const auto order = x.compare(y) <=> 0; order != 0) return order;
    return a.size() <=> b.size();  // build identifiers may keep leading zeros
  }
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared parts are equal the longer list ranks higher: alpha comes before alpha.1.
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (const auto order = a.major <=> b.major; order != 0) return order;
  if (const auto order = a.minor <=> b.minor; order != 0) return order;
  if (const auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above its own pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto order = compare_identifiers(a.pre, b.pre); order != 0) return order;
  // Build identifiers break the last tie, so 1.0.0 ranks below 1.0.0+1.
  return compare_identifiers(a.build, b.build);
}

std::optional<Version> parse_version(std::string_view text) {
  Version version;
  // The build part must go first because it may hold dashes itself: in 1.0.0+a-b the dash starts
  // no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    *fields[i] = *value;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  return version;
}

}  // namespace plugins::updater
