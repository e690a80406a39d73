/*
 * Tests the conversion between seconds since 1970, held as a double, and internet time text, in
 * both directions. Writing copes with any of the numbers tried, including NaN and huge values,
 * whereas reading accepts one exact form and otherwise gives nullopt. The last test joins the two,
 * so a change to rounding on one side shows up there.
 */
#include "base/text/internet_time.h"

#include <cmath>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

// A whole number of seconds, so the cases can add a fraction and an expected text differs just in
// its last digits.
constexpr double k2025 = 1740837909.0;  // 2025-03-01T14:05:09Z

TEST(InternetTime, Writes) {
  EXPECT_EQ(internet_time_millis(k2025 + 0.123), "2025-03-01T14:05:09.123Z");
  // Milliseconds are rounded, and the carry reaches the seconds: 9.9996 becomes 10.000. The form
  // without a fraction drops it instead, so 9.999 stays 09.
  EXPECT_EQ(internet_time_millis(k2025 + 0.9996), "2025-03-01T14:05:10.000Z");
  EXPECT_EQ(internet_time_seconds(k2025 + 0.999), "2025-03-01T14:05:09Z");
  EXPECT_EQ(internet_time_seconds(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(internet_time_millis(-0.5), "1969-12-31T23:59:59.500Z");
  // Times before 1970 round down, not towards zero: -0.5 belongs to the second that began at -1,
  // hence 23:59:59 of the day before.
  EXPECT_EQ(internet_time_seconds(-0.5), "1969-12-31T23:59:59Z");
  EXPECT_EQ(internet_time_millis(951782400), "2000-02-29T00:00:00.000Z");
  // NaN is written as the epoch, and values out of range are held at the ends of years 1 to 9999,
  // which keeps the year at four digits.
  EXPECT_EQ(internet_time_seconds(std::nan("")), "1970-01-01T00:00:00Z");
  EXPECT_EQ(internet_time_millis(1e300), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(internet_time_seconds(-1e300), "0001-01-01T00:00:00Z");
  EXPECT_EQ(internet_time_seconds(k2025, 3600), "2025-03-01T15:05:09+01:00");
  // The offset is in seconds and shifts the clock time as well as the suffix: -12600 is -03:30, so
  // 14:05 becomes 10:35.
  EXPECT_EQ(internet_time_seconds(k2025, -(3 * 3600 + 1800)), "2025-03-01T10:35:09-03:30");
  EXPECT_EQ(internet_time_seconds(k2025, 0), "2025-03-01T14:05:09Z");
  // An offset under a minute can't be expressed in the suffix, so it is written as Z with the time
  // unshifted.
  EXPECT_EQ(internet_time_seconds(k2025, 59), "2025-03-01T14:05:09Z");
  EXPECT_EQ(utc_day(k2025), "2025-03-01");
}

TEST(InternetTime, ReadsTheExactForm) {
  struct Case {
    std::string text;
    // Says whether a fraction must, may or must not be there. One to three digits are read; six
    // digits, or a bare dot, are refused.
    Fraction fraction;
    std::optional<double> value;
  } cases[] = {
      {"2025-03-01T14:05:09.123Z", Fraction::required, k2025 + 0.123},
      {"2025-03-01T14:05:09.1Z", Fraction::required, k2025 + 0.1},
      {"2025-03-01T14:05:09Z", Fraction::required, std::nullopt},
      {"2025-03-01T14:05:09Z", Fraction::none, k2025},
      {"2025-03-01T14:05:09.000Z", Fraction::none, std::nullopt},
      {"2025-03-01T14:05:09Z", Fraction::optional, k2025},
      {"2025-03-01T14:05:09.5Z", Fraction::optional, k2025 + 0.5},
      {"2025-03-01T15:05:09+01:00", Fraction::none, k2025},
      {"2025-03-01T10:35:09.250-03:30", Fraction::optional, k2025 + 0.25},
      {"2025-03-01T14:05:09.123456Z", Fraction::optional, std::nullopt},
      {"2025-03-01T14:05:09.Z", Fraction::optional, std::nullopt},
      {"2025-03-01 14:05:09Z", Fraction::optional, std::nullopt},
      {"2025-03-01t14:05:09z", Fraction::optional, std::nullopt},
      {"2025-03-01T14:05:09", Fraction::optional, std::nullopt},
      {"2025-03-01T14:05:09+0100", Fraction::optional, std::nullopt},
      {"2025-03-01T14:05:09+24:00", Fraction::optional, std::nullopt},
      {"2025-02-29T00:00:00Z", Fraction::optional, std::nullopt},
      {"2024-02-29T00:00:00Z", Fraction::optional, 1709164800.0},
      {"2025-13-01T00:00:00Z", Fraction::optional, std::nullopt},
      {"2025-03-01T24:00:00Z", Fraction::optional, std::nullopt},
      {"2025-03-01T23:59:60Z", Fraction::optional, std::nullopt},
      {"+2025-03-01T14:05:09Z", Fraction::optional, std::nullopt},
      {"2025-03-01T14:05:09Z ", Fraction::optional, std::nullopt},
      {"", Fraction::optional, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_internet_time(c.text, c.fraction);
    // Asserted first, because the comparison below reads both optionals.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
    }
  }
}

TEST(InternetTime, WrittenTimesReadBack) {
  for (double t : {0.0, k2025 + 0.123, -86400.0 * 365 * 30 + 0.007, 4102444799.999}) {
    const auto back = parse_internet_time(internet_time_millis(t), Fraction::required);
    ASSERT_TRUE(back.has_value());
    // Half a millisecond is the most that rounding can move a time. Writing the value read back
    // must then give the same text again.
    EXPECT_NEAR(*back, t, 0.0005);
    EXPECT_EQ(internet_time_millis(*back), internet_time_millis(t));
  }
}

}  // namespace
}  // namespace ovix::text
