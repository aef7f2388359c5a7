/*
 * Turns a release manifest, already parsed as JSON, into a checked Manifest and picks from it the
 * download that fits one platform. read_manifest accepts two shapes: a `platforms` object holding
 * an entry per key, or a flat document that is itself the single entry. It sets either `platforms`
 * or `single`, and platform_entry relies on one of them being there. Broken top-level fields throw
 * at reading, while entries under `platforms` are looked at only when platform_entry asks for
 * them.
 */
#include <cctype>

#include "plugins/updater.hpp"

namespace plugins::updater {

using webview::Error;
using Json = nlohmann::json;

namespace {

// Reads `count` digits at `at`; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // Checked before any character is read, so callers may ask for positions past the end of a short
  // text and get -1.
  if (at + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 and 2025 are not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be within 1 to 12, since it indexes the table directly.
int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// A missing key and an explicit null both count as absent; a value of another type throws.
std::optional<std::string> optional_text(const Json& document, const char* key) {
  const auto it = document.find(key);
  if (it == document.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Error(std::string("the release manifest's `") + key + "` is not a text");
  return it->get<std::string>();
}

// An unusable entry gives nullopt instead of throwing, so platform_entry can go on to its next key
// and read_manifest can word its own error.
std::optional<PlatformEntry> entry_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto url = value.find("url");
  const auto signature = value.find("signature");
  if (url == value.end() || signature == value.end() || !url->is_string() || !signature->is_string()) {
    return std::nullopt;
  }
  return PlatformEntry{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace

// full-date "T" full-time, as RFC 3339 writes it: 2026-12-17T08:00:00.5+05:00.
bool is_date_time(std::string_view text) {
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  // A day of 1 or more means digits were found at 8 and 9, so the text has at least ten characters
  // and indexes 4 and 7 exist. A failed read gives -1, which the range checks refuse as well.
  if (year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' || text[7] != '-') return false;
  if (day > days_in_month(year, month)) return false;
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't')) return false;
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  // Second 60 is let through for leap seconds, at whatever minute it stands.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return false;
  if (text[13] != ':' || text[16] != ':') return false;
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    // A fraction needs at least one digit: in `08:00:00.Z` nothing follows the point, `at` stays
    // at `first` and the text is refused.
    const std::size_t first = ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == first) return false;
  }
  if (at == text.size()) return false;
  if (text[at] == 'Z' || text[at] == 'z') return at + 1 == text.size();
  if (text[at] != '+' && text[at] != '-') return false;
  const int offset_hour = digits(text, at + 1, 2);
  const int offset_minute = digits(text, at + 4, 2);
  // The length is compared first, which makes text[at + 3] a valid index. It also refuses trailing
  // characters and `+0500`, which is one character short of `+05:00`.
  return at + 6 == text.size() && text[at + 3] == ':' && offset_hour >= 0 && offset_hour <= 23 &&
         offset_minute >= 0 && offset_minute <= 59;
}

Manifest read_manifest(const Json& document) {
  if (!document.is_object()) throw Error("the release manifest is not a JSON object");
  Manifest manifest;
  const auto version = document.find("version");
  if (version == document.end() || !version->is_string()) {
    throw Error("the release manifest has no `version` text");
  }
  manifest.version_text = version->get<std::string>();
  const auto parsed = parse_version(manifest.version_text);
  if (!parsed) throw Error("the release manifest's version `" + manifest.version_text + "` is not a semantic version");
  manifest.version = *parsed;
  manifest.notes = optional_text(document, "notes");
  manifest.pub_date = optional_text(document, "pub_date");
  if (manifest.pub_date && !is_date_time(*manifest.pub_date)) {
    throw Error("the release manifest's `pub_date` `" + *manifest.pub_date + "` is not a date-time");
  }
  // `platforms` wins when both shapes are present, and an empty object is accepted here;
  // platform_entry then finds nothing in it and throws.
  if (const auto platforms = document.find("platforms"); platforms != document.end()) {
    if (!platforms->is_object()) throw Error("the release manifest's `platforms` is not an object");
    manifest.platforms = *platforms;
    return manifest;
  }
  manifest.single = entry_of(document);
  if (!manifest.single) throw Error("the release manifest has neither `platforms` nor `url` and `signature` texts");
  return manifest;
}

std::string platform_key() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

// The more specific key goes first: key `linux-x86_64` with kind `setup` tries
// `linux-x86_64-setup`, then `linux-x86_64`. A flat manifest skips the keys altogether.
PlatformEntry platform_entry(const Manifest& manifest, std::string_view key,
                             std::optional<std::string_view> installation_kind) {
  if (manifest.single) return *manifest.single;
  std::vector<std::string> keys;
  if (installation_kind) keys.push_back(std::string(key) + "-" + std::string(*installation_kind));
  keys.emplace_back(key);
  std::string tried;
  for (const std::string& candidate : keys) {
    if (const auto it = manifest.platforms->find(candidate); it != manifest.platforms->end()) {
      // An entry lacking a text `url` or `signature` is passed over like a missing one, and its
      // key still joins the tried list.
      if (auto entry = entry_of(*it)) return *entry;
    }
    tried += (tried.empty() ? "`" : ", `") + candidate + "`";
  }
  throw Error("the release manifest has no entry for this platform (tried " + tried + ")");
}

}  // namespace plugins::updater
