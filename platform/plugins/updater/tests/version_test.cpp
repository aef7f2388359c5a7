/*
 * Pins down how version texts are parsed and ranked. The first test runs a table of pairs through
 * order, which parses both texts and reduces their comparison to -1, 0 or 1. The second feeds
 * parse_version texts it must accept or refuse, then checks the fields it fills.
 */
#include <gtest/gtest.h>

#include "plugins/updater.hpp"

namespace {

using plugins::updater::parse_version;

int order(const char* a, const char* b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  const auto o = *x <=> *y;
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(Version, OrdersReleasesPreReleasesAndBuilds) {
  const struct {
    const char* a;
    const char* b;
    // The sign expected for a against b: -1 puts a below b, 1 above it, 0 makes them equal.
    int order;
  } cases[] = {
      {"0.1.1", "0.1.1", 0},
      {"0.1.2", "0.1.1", 1},
      {"0.1.0", "0.1.1", -1},
      {"0.2.0", "0.1.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.10.0", "0.9.0", 1},          // numbers, not text
      {"2.0.0", "10.0.0", -1},
      {"1.0.0-alpha", "1.0.0", -1},    // a release ranks above its pre-releases
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers below words
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-rc.1", "0.9.9", 1},
      {"1.0.0-RC.1", "1.0.0-rc.1", -1},  // words by their bytes
      {"0.1.1+5", "0.1.1", 1},           // a build part ranks above none
      {"0.1.1+5", "0.1.1+10", -1},
      {"0.1.1+build.5", "0.1.1+build.5", 0},
      {"0.1.1+exp", "0.1.1+5", 1},
      {"0.1.1+007", "0.1.1+7", 1},
      {"0.1.1-rc.1+b", "0.1.1", -1},  // the pre-release part decides first
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(Version, ReadsOnlyStrictSemanticVersions) {
  for (const char* good : {"0.1.1", "10.20.30", "1.0.0-alpha-1.0", "1.0.0+20130313144700", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92+exp.sha.5114f85"}) {
    EXPECT_TRUE(parse_version(good)) << good;
  }
  // Leading zeros are refused in the three numbers and in a numeric pre-release part ("1.2.3-01"),
  // yet the table above accepts them in a build part ("+007"). The last text has a major number
  // beyond 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3",
                          "1.2.3-+b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  const auto v = parse_version("1.2.3-rc.1+build.7");
  // ASSERT rather than EXPECT, because the lines below dereference v.
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "7"}));
}

}  // namespace
