/*
 * Checks the texts shown for counts, sizes, ages and prices, and the links to the dashboard. The
 * formatting tests are tables of borderline values, because rounding and the choice of unit meet
 * there. Extreme input must still give a text, while a link that cannot be a valid URL is expected
 * to be absent.
 */
#include "core/vendors/cloudflare_texts.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox::Cloudflare {
namespace {

constexpr std::int64_t kTextsMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Negative counts and those below 1000 are printed whole. From 1000 to 9999 one decimal is kept,
// and a final .0 is dropped: 9.999 rounds to 10.0 and reads "10K". From 10,000 thousands are cut,
// so 999,999 is "999K". Millions and billions round to one decimal. The unit is chosen before
// rounding, hence "1000M".
TEST(CloudflareTexts, Count) {
  struct Case {
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {-2000000, "-2000000"},
      {kMin, "-9223372036854775808"},
      {999, "999"},
      {1000, "1K"},
      {1234, "1.2K"},
      {1950, "1.9K"},  // 1.95 is a little below 1.95 as a double
      {9999, "10K"},
      {10000, "10K"},
      {12345, "12K"},
      {999999, "999K"},
      {1000000, "1M"},
      {1500000, "1.5M"},
      {10000000, "10M"},
      {999999999, "1000M"},
      {1000000000, "1B"},
      {25000000000, "25B"},
      {100000000000, "100B"},
      {kTextsMax, "9223372036.9B"},
  };
  for (const auto& c : cases) EXPECT_EQ(count(c.n), c.want) << c.n;
}

// Unlike counts, sizes keep the .0, and from 100 units on they have no decimals. Here too the unit
// comes first, so 999,999 reads "1000 KB". TB is the largest unit.
TEST(CloudflareTexts, Bytes) {
  struct Case {
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {-1500, "-1500 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {1500, "1.5 KB"},
      {99949, "99.9 KB"},
      {100000, "100 KB"},
      {150000, "150 KB"},
      {999999, "1000 KB"},
      {1000000, "1.0 MB"},
      {5000000000, "5.0 GB"},
      {12500000000, "12.5 GB"},
      {1000000000000, "1.0 TB"},
      {1000000000000000, "1000 TB"},
      {kTextsMax, "9223372 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes(c.n), c.want) << c.n;
}

// Whole units are cut, never rounded: 59.9 seconds is still NOW. Hours run up to 47, as 2879
// minutes is just short of 48 hours, and days start at 2880. A future instant reads NOW, and a
// missing one is a dash.
TEST(CloudflareTexts, Ago) {
  const double now = 1717236000;
  struct Case {
    std::optional<double> instant;
    const char* want;
  } cases[] = {
      {std::nullopt, "\u2014"},
      {now, "NOW"},
      {now - 30, "NOW"},
      {now - 59.9, "NOW"},
      {now + 1, "NOW"},
      {now + 1e9, "NOW"},
      {now - 60, "1M"},
      {now - 59 * 60, "59M"},
      {now - 60 * 60, "1H"},
      {now - 2879 * 60, "47H"},
      {now - 2880 * 60, "2D"},
      {now - 1e300, "6405119470038038D"},  // the minutes saturate
      {std::nan(""), "NOW"},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(c.instant, now), c.want) << c.instant.value_or(-1);
}

// Two decimals at least and four at most, with zeros after the second dropped.
TEST(CloudflareTexts, Dollars) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {0.3, "0.30"},   {5, "5.00"},       {0.015, "0.015"}, {0.001, "0.001"},
      {0.00012, "0.0001"}, {0.36, "0.36"}, {4.5, "4.50"},    {0.75, "0.75"},
      {0, "0.00"},     {-2.5, "-2.50"},   {1234567.891, "1234567.891"},
      {0.0375, "0.0375"}, {0.03755, "0.0376"},  // past four decimals, rounded to nearest
  };
  for (const auto& c : cases) EXPECT_EQ(dollars(c.x), c.want) << c.x;
  EXPECT_EQ(dollars(std::numeric_limits<double>::infinity()), "inf");
  // 301 digits before the point, the point itself and two decimals make 304.
  EXPECT_EQ(dollars(1e300).size(), 304u);  // every digit, and reads back exactly
}

// When several targets are set, the first in the order zone, worker, bucket wins, and a database
// goes before tunnels. Tunnels use the second base. Names are inserted as they are, not escaped: a
// space, an accented letter or a bare % gives no link, while the finished escape %20 passes.
TEST(CloudflareTexts, DashLinks) {
  const DashBases bases{"https://dash.example/", "https://tunnels.example/"};
  struct Case {
    DashTarget target;
    std::optional<std::string> want;
  } cases[] = {
      {{}, "https://dash.example/acc"},
      {{.zone = "z1", .worker = "w"}, "https://dash.example/acc/z1"},
      {{.worker = "api", .bucket = "b"},
       "https://dash.example/acc/workers/services/view/api/production"},
      {{.pages = "docs"}, "https://dash.example/acc/pages/view/docs"},
      {{.bucket = "media"}, "https://dash.example/acc/r2/default/buckets/media"},
      {{.database = "u-1"}, "https://dash.example/acc/workers/d1/databases/u-1"},
      {{.database = "u-1", .tunnels = true}, "https://dash.example/acc/workers/d1/databases/u-1"},
      {{.tunnels = true}, "https://tunnels.example/acc/networks/tunnels"},
      {{.worker = "my worker"}, std::nullopt},
      {{.bucket = "caf\u00e9"}, std::nullopt},
      {{.pages = "50%"}, std::nullopt},
      {{.pages = "a%20b"}, "https://dash.example/acc/pages/view/a%20b"},
      {{.zone = "x\"y"}, std::nullopt},
      {{.zone = "a#b#c"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<URL> url = dashURL("acc", c.target, bases);
    EXPECT_EQ(url ? std::optional<std::string>(url->absolute) : std::nullopt, c.want)
        << c.want.value_or("(none)");
  }
  // With the default target and bases, the link leads to the account itself.
  const std::optional<URL> standard = dashURL("acc");
  ASSERT_TRUE(standard);
  EXPECT_EQ(standard->scheme, "https");
  EXPECT_TRUE(standard->absolute.ends_with("/acc"));
  // A base without a scheme cannot give an absolute URL, so there is no link.
  EXPECT_FALSE(dashURL("acc", {}, {"not a base/", ""}));
}

}  // namespace
}  // namespace mox::Cloudflare
