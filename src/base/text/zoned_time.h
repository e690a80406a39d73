// Times in a time zone, through ICU's zone data: local clock times such as "HH:mm" in the
// machine's zone, day texts, and the patterned forms some rules read and write ("yyyyMMddHHmmss"
// in UTC, "EEE, dd MMM yyyy HH:mm:ss zzz" in GMT, "EEE, MMM d"). Patterns are Unicode date-field
// patterns, always with the fixed locale en_US_POSIX (English month and weekday names, Western
// digits) and the Gregorian calendar.
//
// Times are seconds since the epoch as doubles, as in internet_time.h.
//
// A TimeZone is a small value that may be copied and used from any thread; the format and
// parse functions are pure apart from reading ICU's zone data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace ovix::text {

class TimeZone {
 public:
  static TimeZone utc();
  // The machine's zone as ICU finds it (TZ, else /etc/localtime); UTC when it finds none.
  static TimeZone local();
  // A zone by its IANA name ("Europe/Paris", "UTC", "GMT"); nothing for a name ICU does not know.
  static std::optional<TimeZone> named(std::string_view id);

  std::string id() const;
  // Seconds east of UTC at the given time (daylight saving time included).
  int offset_seconds(double seconds) const;

  const icu::TimeZone& icu_zone() const { return *zone_; }

 private:
  explicit TimeZone(std::shared_ptr<const icu::TimeZone> zone) : zone_(std::move(zone)) {}
  std::shared_ptr<const icu::TimeZone> zone_;
};

// The time written with `pattern` in `zone`; nothing when the pattern is not a valid pattern.
std::optional<std::string> format_time(double seconds, std::string_view pattern,
                                       const TimeZone& zone);

// Reads the whole of `text` with `pattern` in `zone` (a zone written in the text decides when
// the pattern has one), strictly: fields out of range (a 13th month, a 25th hour) do not read,
// and neither does anything left over after the pattern.
std::optional<double> parse_time(std::string_view text, std::string_view pattern,
                                 const TimeZone& zone);

// The date and clock time of a moment in a zone.
struct CivilTime {
  int year = 1970;
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 5;  // 1 Sunday to 7 Saturday
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};
CivilTime civil_time(double seconds, const TimeZone& zone);

// The first moment of the day that holds `seconds`, in `zone`.
double start_of_day(double seconds, const TimeZone& zone);

// Whole calendar days from the day of `from` to the day of `to` in `zone` (negative when `to`
// is on an earlier day): yesterday evening to this morning is 1.
int days_between(double from, double to, const TimeZone& zone);

// The date and clock time `days` calendar days after `seconds` in `zone` (before it for a
// negative count); nothing when the calendar cannot form that date (a count beyond 32 bits or a
// date beyond ICU's range, about 5.8 million years either side).
std::optional<CivilTime> add_days(double seconds, std::int64_t days, const TimeZone& zone);

}  // namespace ovix::text
