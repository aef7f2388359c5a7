/*
 * Checks the parts of the updater that interpret text from outside: release manifests, their
 * dates, the Content-Length value, status codes and web addresses. Nothing here touches the
 * network or the disk. Most tests are tables of inputs with the expected value or the exact error
 * text, so changing the wording of a message means changing its row too. error_of turns a throw
 * into text, and an empty text stands for success.
 */
#include <gtest/gtest.h>
#include <testing/error_text.hpp>

#include "plugins/updater.hpp"

namespace {

namespace u = plugins::updater;
using Json = nlohmann::json;

using testing_support::error_of;

// A complete entry, shared by the tests below; neither test decodes its signature, so any text
// would serve there.
const Json kEntry = {{"url", "https://downloads.test/setup"}, {"signature", "c2ln"}};

// Covers both accepted shapes, then breaks one field at a time so that each refusal can be traced
// to one cause. The `platforms` case with an empty object is read without error, because missing
// entries only matter once a platform is looked up.
TEST(Manifest, ReadsEitherShapeAndRefusesBrokenOnes) {
  const struct {
    const char* what;
    Json document;
    const char* error;  // empty: read
  } cases[] = {
      {"flat", {{"version", "0.2.0"}, {"url", "https://d.test/a"}, {"signature", "s"}}, ""},
      {"flat with notes and date",
       {{"version", "0.2.0"}, {"notes", "fixes"}, {"pub_date", "2026-12-17T08:00:00Z"}, {"url", "u"},
        {"signature", "s"}},
       ""},
      {"platforms", {{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", kEntry}}}}, ""},
      {"platforms with a date offset",
       {{"version", "0.2.0"}, {"pub_date", "2026-12-17T13:00:00.123+05:00"}, {"platforms", Json::object()}}, ""},
      {"bad date",
       {{"version", "0.2.0"}, {"pub_date", "17.12.2026"}, {"url", "u"}, {"signature", "s"}},
       "the release manifest's `pub_date` `17.12.2026` is not a date-time"},
      {"date without time",
       {{"version", "0.2.0"}, {"pub_date", "2026-12-17"}, {"url", "u"}, {"signature", "s"}},
       "the release manifest's `pub_date` `2026-12-17` is not a date-time"},
      {"flat without signature", {{"version", "0.2.0"}, {"url", "u"}},
       "the release manifest has neither `platforms` nor `url` and `signature` texts"},
      {"flat without url", {{"version", "0.2.0"}, {"signature", "s"}},
       "the release manifest has neither `platforms` nor `url` and `signature` texts"},
      {"no version", {{"url", "u"}, {"signature", "s"}}, "the release manifest has no `version` text"},
      {"bad version", {{"version", "v0.2"}, {"url", "u"}, {"signature", "s"}},
       "the release manifest's version `v0.2` is not a semantic version"},
      {"platforms not an object", {{"version", "0.2.0"}, {"platforms", {1, 2}}},
       "the release manifest's `platforms` is not an object"},
      {"not an object", Json::array(), "the release manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    // Only the error text is compared, so a success row shows that the document is accepted but
    // not what was read from it.
    EXPECT_EQ(error_of([&] { u::read_manifest(c.document); }), c.error) << c.what;
  }
}

// Fixes the order of lookup: the key with the installation kind added comes first, then the key
// alone. An entry without a signature must not end the search, and the error must list the tried
// keys in that same order.
TEST(Manifest, PicksThePlatformEntry) {
  const Json other = {{"url", "https://downloads.test/other"}, {"signature", "b3RoZXI="}};
  const Json suffixed = {{"url", "https://downloads.test/suffixed"}, {"signature", "c3VmZml4ZWQ="}};
  const struct {
    const char* what;
    Json platforms;
    // nullopt means the installation kind is not known; a suffixed key must then be left alone,
    // even when it is the only one there.
    std::optional<std::string_view> kind;
    const char* url;    // empty: no entry
    const char* error;
  } cases[] = {
      {"own key", {{"linux-x86_64", kEntry}, {"windows-x86_64", other}}, std::nullopt,
       "https://downloads.test/setup", ""},
      {"foreign key only", {{"windows-x86_64", other}}, std::nullopt, "",
       "the release manifest has no entry for this platform (tried `linux-x86_64`)"},
      {"suffixed key first", {{"linux-x86_64", kEntry}, {"linux-x86_64-setup", suffixed}}, "setup",
       "https://downloads.test/suffixed", ""},
      {"suffixed key missing: the key alone", {{"linux-x86_64", kEntry}}, "setup", "https://downloads.test/setup",
       ""},
      {"a suffixed key is not used without a known kind", {{"linux-x86_64-setup", suffixed}}, std::nullopt, "",
       "the release manifest has no entry for this platform (tried `linux-x86_64`)"},
      {"an entry without signature does not count",
       {{"linux-x86_64-setup", {{"url", "https://downloads.test/x"}}}, {"linux-x86_64", kEntry}}, "setup",
       "https://downloads.test/setup", ""},
      {"both keys tried", {{"windows-x86_64", other}}, "setup", "",
       "the release manifest has no entry for this platform (tried `linux-x86_64-setup`, `linux-x86_64`)"},
  };
  for (const auto& c : cases) {
    // The rows hold just the `platforms` part, so each is wrapped in a minimal valid manifest
    // first.
    const auto manifest = u::read_manifest({{"version", "0.2.0"}, {"platforms", c.platforms}});
    std::string url;
    // On a throw `url` keeps its empty start value, which is what the refused rows expect in the
    // next check.
    EXPECT_EQ(error_of([&] { url = u::platform_entry(manifest, "linux-x86_64", c.kind).url; }), c.error) << c.what;
    EXPECT_EQ(url, c.url) << c.what;
  }
  // A flat manifest serves whichever platform reads it.
  const auto flat = u::read_manifest({{"version", "0.2.0"}, {"url", "https://d.test/flat"}, {"signature", "s"}});
  // The flat manifest has one entry and no keys, so the key passed in plays no part.
  EXPECT_EQ(u::platform_entry(flat, "linux-x86_64", std::nullopt).url, "https://d.test/flat");
  // Holds only on a 64-bit x86 Linux build, as platform_key is settled when the code is compiled.
  EXPECT_EQ(u::platform_key(), "linux-x86_64");
}

// The accepted texts cover lower-case `t` and `z`, a fraction, a negative offset, a leap second
// and 29 February of a leap year.
TEST(Manifest, DateTimes) {
  for (const char* good : {"2026-12-17T08:00:00Z", "2026-12-17t08:00:00z", "2024-02-29T23:59:59.999999+05:00",
                           "2026-12-31T23:59:60Z", "2026-01-01T00:00:00-12:00"}) {
    EXPECT_TRUE(u::is_date_time(good)) << good;
  }
  // Each text breaks one rule: 2025 is no leap year, hour 24 is out of range, `.Z` has no fraction
  // digits, `+0500` lacks its colon, and one ends in a blank. The empty text also shows that short
  // input is refused without reading past its end.
  for (const char* bad : {"", "2026-12-17", "2026-12-17T08:00:00", "2026-12-17 08:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-13-01T00:00:00Z", "2026-12-32T00:00:00Z", "2026-12-17T24:00:00Z",
                          "2026-12-17T08:00:00.Z", "2026-12-17T08:00:00+0500", "2026-12-17T08:00:00Z ",
                          "26-12-17T08:00:00Z"}) {
    EXPECT_FALSE(u::is_date_time(bad)) << bad;
  }
}

// One leading plus sign is allowed, but blanks, a minus sign, exponents and hex are not. The
// largest accepted value is 2^64 - 1 = 18446744073709551615; one more must give nullopt instead of
// wrapping round to 0.
TEST(DownloadDetails, ContentLengthIsAPlainDecimalNumber) {
  const struct {
    const char* value;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"123", 123},
      {"+123", 123},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"-12", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  // The quotes in the failure message make leading and trailing blanks visible.
  for (const auto& c : cases) EXPECT_EQ(u::plain_content_length(c.value), c.total) << '"' << c.value << '"';
}

// Codes without a standard phrase, such as 299, 499 and 599, must give an empty text, not a
// neighbour's phrase or a general one for their class.
TEST(DownloadDetails, StandardReasonPhrases) {
  const struct {
    long status;
    const char* phrase;
  } cases[] = {
      {200, "OK"},
      {301, "Moved Permanently"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {410, "Gone"},
      {413, "Content Too Large"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {511, "Network Authentication Required"},
      {299, ""},
      {499, ""},
      {599, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(u::reason_phrase(c.status), c.phrase) << c.status;
}

TEST(Address, ReadAsBrowsersReadThem) {
  // The refused IPv4 rows each break a different limit: 256 does not fit in one part, 1.2.3.4.5
  // has five parts, and 999999999999 is above 4294967295, the largest 32-bit address. A host name
  // without a scheme, like `updates.example.kz/manifest.json`, counts as a relative address and is
  // refused for want of a base.
  const struct {
    const char* text;
    const char* scheme;  // empty: refused
    const char* result;  // the address, or the refusal
  } cases[] = {
      {"https://updates.example.kz/app/manifest.json", "https", "https://updates.example.kz/app/manifest.json"},
      {"  https://example.kz/a\n", "https", "https://example.kz/a"},
      {"HTTPS://Example.kz", "https", "https://Example.kz/"},
      {"https:example.kz/x", "https", "https://example.kz/x"},
      {"https:\\\\example.kz\\x", "https", "https://example.kz/x"},
      {"https://127.1:8443/m", "https", "https://127.0.0.1:8443/m"},
      {"https://пример.қаз/m", "https", "https://xn--e1afmkfd.xn--80ao21a/m"},
      {"https://Bücher.de/", "https", "https://xn--bcher-kva.de/"},
      {"http://example.kz/m", "http", "http://example.kz/m"},
      {"ftp://example.kz/m", "ftp", "ftp://example.kz/m"},
      {"mailto:someone@example.kz", "mailto", "mailto:someone@example.kz"},
      {"", "", "relative URL without a base"},
      {"/app/manifest.json", "", "relative URL without a base"},
      {"updates.example.kz/manifest.json", "", "relative URL without a base"},
      {"https://", "", "empty host"},
      {"https://user@/m", "", "empty host"},
      {"https://exa mple.kz/", "", "invalid domain character"},
      {"https://a<b/", "", "invalid domain character"},
      {"https://example.kz:99999/", "", "invalid port number"},
      {"https://example.kz:12ab/", "", "invalid port number"},
      {"https://[::1/", "", "invalid IPv6 address"},
      {"https://[::g]/", "", "invalid IPv6 address"},
      {"https://256.256.256.256/", "", "invalid IPv4 address"},
      {"https://1.2.3.4.5/", "", "invalid IPv4 address"},
      {"https://999999999999/", "", "invalid IPv4 address"},
      {"https://xn--a.kz/", "", "invalid international domain name"},
      {"https://a\u200db.kz/", "", "invalid international domain name"},
      {"https://xn--bcher-kva.de/", "https", "https://xn--bcher-kva.de/"},
  };
  for (const auto& c : cases) {
    // Both stay empty if parse throws, as they are assigned only after it has returned.
    std::string scheme;
    std::string text;
    const std::string error = error_of([&] {
      const auto url = u::Url::parse(c.text);
      scheme = url.scheme();
      text = url.text();
    });
    // Tests the first character of the scheme: an empty text marks a refused row, whose `result`
    // is then the error message and not an address.
    if (*c.scheme) {
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(scheme, c.scheme) << c.text;
      EXPECT_EQ(text, c.result) << c.text;
    } else {
      EXPECT_EQ(error, c.result) << c.text;
    }
  }
}

}  // namespace
