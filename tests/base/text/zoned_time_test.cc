/*
 * Checks that a moment, given as seconds since 1970 in UTC, is formatted, parsed and split into
 * civil time by the rules of a time zone. A winter and a summer moment show the offset changing
 * with daylight saving time. Some zones are far enough from UTC that the local day differs too.
 */
#include "base/text/zoned_time.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

constexpr double kWinter = 1740837909.0;  // 2025-03-01T14:05:09Z
constexpr double kSummer = 1751378709.0;  // 2025-07-01T14:05:09Z

TimeZone zone(const char* id) {
  auto z = TimeZone::named(id);
  EXPECT_TRUE(z.has_value()) << id;
  // An unknown zone is recorded as a failure, and UTC stands in so that the empty optional is not
  // read; ASSERT_TRUE cannot be used in a function that returns a value.
  return z ? *z : TimeZone::utc();
}

TEST(ZonedTime, NamedZonesAndOffsets) {
  EXPECT_FALSE(TimeZone::named("Mars/Olympus").has_value());
  EXPECT_EQ(zone("Europe/Paris").id(), "Europe/Paris");
  EXPECT_EQ(zone("Europe/Paris").offset_seconds(kWinter), 3600);
  EXPECT_EQ(zone("Europe/Paris").offset_seconds(kSummer), 7200);
  EXPECT_EQ(zone("America/New_York").offset_seconds(kSummer), -4 * 3600);
  EXPECT_EQ(TimeZone::utc().offset_seconds(kSummer), 0);
}

TEST(ZonedTime, LocalZoneFollowsTZ) {
  const char* saved = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv gave.
  const std::string old = saved ? saved : "";
  setenv("TZ", "Asia/Kolkata", 1);
  EXPECT_EQ(TimeZone::local().offset_seconds(kWinter), 5 * 3600 + 1800);
  if (saved) {
    setenv("TZ", old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST(ZonedTime, FormatsPatterns) {
  EXPECT_EQ(format_time(kWinter, "HH:mm", zone("Europe/Paris")), "15:05");
  EXPECT_EQ(format_time(kSummer, "HH:mm", zone("Europe/Paris")), "16:05");
  EXPECT_EQ(format_time(kSummer, "HH:mm", zone("America/New_York")), "10:05");
  EXPECT_EQ(format_time(kWinter, "yyyy-MM-dd HH:mm:ss", TimeZone::utc()), "2025-03-01 14:05:09");
  EXPECT_EQ(format_time(kWinter, "EEE, MMM d", TimeZone::utc()), "Sat, Mar 1");
  EXPECT_EQ(format_time(kWinter, "MMM d, yyyy", TimeZone::utc()), "Mar 1, 2025");
  EXPECT_EQ(format_time(kWinter, "EEEE", zone("Pacific/Auckland")), "Sunday");
}

TEST(ZonedTime, ParsesWholeTextsStrictly) {
  EXPECT_EQ(parse_time("20250301140509", "yyyyMMddHHmmss", TimeZone::utc()), kWinter);
  // Month 13 and hour 25 are refused rather than carried over, and so is a text one digit short.
  EXPECT_EQ(parse_time("20251301140509", "yyyyMMddHHmmss", TimeZone::utc()), std::nullopt);
  EXPECT_EQ(parse_time("20250301250509", "yyyyMMddHHmmss", TimeZone::utc()), std::nullopt);
  EXPECT_EQ(parse_time("2025030114050", "yyyyMMddHHmmss", TimeZone::utc()), std::nullopt);
  EXPECT_EQ(parse_time("Sat, 01 Mar 2025 14:05:09 GMT", "EEE, dd MMM yyyy HH:mm:ss zzz",
                       *TimeZone::named("GMT")),
            kWinter);
  EXPECT_EQ(parse_time("Sat, 01 Mar 2025 14:05:09 GMT trailing", "EEE, dd MMM yyyy HH:mm:ss zzz",
                       *TimeZone::named("GMT")),
            std::nullopt);
  // Without a date the day is 1 January 1970, when Paris was at UTC+1, so 15:05 there is 14:05
  // UTC, or 50700 seconds.
  EXPECT_EQ(parse_time("15:05", "HH:mm", zone("Europe/Paris")), 14 * 3600 + 5 * 60);
}

TEST(ZonedTime, CivilDaysInAZone) {
  const TimeZone auckland = zone("Pacific/Auckland");  // UTC+13 in March
  const CivilTime c = civil_time(kWinter, auckland);
  // The last number is the weekday, from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(c, (CivilTime{2025, 3, 2, 3, 5, 9, 1}));
  EXPECT_EQ(civil_time(kWinter, TimeZone::utc()), (CivilTime{2025, 3, 1, 14, 5, 9, 7}));
  EXPECT_EQ(start_of_day(kWinter, TimeZone::utc()), 1740787200.0);
  EXPECT_EQ(start_of_day(kWinter, auckland), 1740826800.0);  // 2025-03-02T00:00+13:00

  // The same two moments are one day apart in one zone and on the same day in another.
  const double evening = kWinter + 9 * 3600;  // 23:05 UTC
  const double morning = kWinter + 11 * 3600;  // 01:05 UTC the next day
  // The moments are two hours apart, but midnight UTC lies between them; in Auckland they are
  // 12:05 and 14:05 on 2 March. The sign follows the order of the arguments.
  EXPECT_EQ(days_between(evening, morning, TimeZone::utc()), 1);
  EXPECT_EQ(days_between(evening, morning, auckland), 0);
  EXPECT_EQ(days_between(morning, evening, TimeZone::utc()), -1);
}

}  // namespace
}  // namespace ovix::text
