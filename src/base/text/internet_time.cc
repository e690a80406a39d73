/*
 * Turns seconds since the epoch into date-time text and back. Writing first holds the time within
 * the supported years as whole milliseconds, then splits it into calendar fields and prints them.
 * Reading checks the fixed-position fields, then the optional fraction, then the zone, and gives
 * nothing at the first part that does not fit.
 */
#include "base/text/internet_time.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ovix::text {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The range writing holds times in: 0001-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z.
constexpr std::int64_t kFirstMillis = -62135596800000;
constexpr std::int64_t kLastMillis = 253402300799999;

// NaN is answered first because it would pass both range tests below. The limits are compared as
// doubles before the cast, since converting an out-of-range double to an integer is undefined.
// Cutting uses floor, so -0.5 becomes -1000 ms, the second before the epoch, not 0.
std::int64_t held_millis(double seconds, bool round_to_millis) {
  if (std::isnan(seconds)) return 0;
  const double millis = round_to_millis ? std::round(seconds * 1000.0) : std::floor(seconds) * 1000.0;
  if (millis <= static_cast<double>(kFirstMillis)) return kFirstMillis;
  // Without milliseconds the upper limit is 23:59:59.000, so the result stays a whole second.
  if (millis >= static_cast<double>(kLastMillis)) return round_to_millis ? kLastMillis : kLastMillis - 999;
  return static_cast<std::int64_t>(millis);
}

struct Fields {
  int year, month, day, hour, minute, second, millis;
};

Fields fields_of(std::int64_t millis) {
  std::int64_t day_count = millis / 86400000;
  std::int64_t in_day = millis % 86400000;
  // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 ms,
  // day 0 and remainder -1 become day -1 and 86399999, which is 1969-12-31 23:59:59.999.
  if (in_day < 0) {
    in_day += 86400000;
    --day_count;
  }
  const std::chrono::year_month_day ymd{sys_days{days{day_count}}};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(in_day / 3600000),
          static_cast<int>(in_day / 60000 % 60),
          static_cast<int>(in_day / 1000 % 60),
          static_cast<int>(in_day % 1000)};
}

// Relies on the year having at most four digits, which the callers ensure by holding the time in
// range; the longest form is then 23 characters before the zone.
std::string write(const Fields& f, bool with_millis, std::string_view zone) {
  char buf[48];
  int n;
  if (with_millis) {
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", f.year, f.month,
                      f.day, f.hour, f.minute, f.second, f.millis);
  } else {
    n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                      f.hour, f.minute, f.second);
  }
  std::string out(buf, static_cast<std::size_t>(n));
  out += zone;
  return out;
}

// Reads `count` ASCII digits at `pos` as a number; -1 when they are not all digits.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string internet_time_millis(double seconds) {
  return write(fields_of(held_millis(seconds, true)), true, "Z");
}

std::string internet_time_seconds(double seconds) {
  return write(fields_of(held_millis(seconds, false)), false, "Z");
}

std::string internet_time_seconds(double seconds, int offset_seconds) {
  const int offset_minutes = offset_seconds / 60;
  // Offsets of less than a minute either way, such as 59 or -59, truncate to zero and are written
  // as "Z".
  if (offset_minutes == 0) return internet_time_seconds(seconds);
  const std::int64_t utc = held_millis(seconds, false);
  std::int64_t local = utc + static_cast<std::int64_t>(offset_minutes) * 60000;
  // Adding the offset can move a time near either end out of the four-digit years, so the local
  // time is held again.
  if (local < kFirstMillis) local = kFirstMillis;
  if (local > kLastMillis) local = kLastMillis - 999;
  // The sign is printed separately, so hours and minutes come from the magnitude: -5400 seconds is
  // -90 minutes and gives "-01:30".
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+',
                magnitude / 60 % 100, magnitude % 60);
  return write(fields_of(local), false, zone);
}

std::string utc_day(double seconds) {
  // The date is the first 10 characters because the year is written with four digits.
  return internet_time_seconds(seconds).substr(0, 10);
}

std::optional<double> parse_internet_time(std::string_view text, Fraction fraction) {
  // yyyy-MM-ddTHH:mm:ss is 19 characters.
  if (text.size() < 20) return std::nullopt;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // The casts to unsigned are sound because negative fields were turned away above; ok() then
  // rejects month 13, day 0 or February 30.
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;

  // The length check at the top guarantees a character at index 19.
  std::size_t pos = 19;
  int millis = 0;
  if (text[pos] == '.') {
    if (fraction == Fraction::none) return std::nullopt;
    ++pos;
    std::size_t n = 0;
    while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
    if (n < 1 || n > 3) return std::nullopt;
    millis = digits(text, pos, n);
    // Scales short fractions to milliseconds: ".5" reads as 5 and becomes 500.
    for (std::size_t i = n; i < 3; ++i) millis *= 10;
    pos += n;
  } else if (fraction == Fraction::required) {
    return std::nullopt;
  }

  int offset_minutes = 0;
  // The zone must be the whole remainder, so anything trailing after it makes the read fail.
  const std::string_view zone = text.substr(pos);
  if (zone == "Z") {
    offset_minutes = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    const int oh = digits(zone, 1, 2);
    const int om = digits(zone, 4, 2);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }

  const std::int64_t day_count = sys_days{ymd}.time_since_epoch().count();
  // Local time minus its offset is UTC: 15:05:09+01:00 becomes 14:05:09.
  const std::int64_t whole = day_count * 86400 + hour * 3600 + minute * 60 + second -
                             static_cast<std::int64_t>(offset_minutes) * 60;
  // The fraction is added forward in time, also before 1970: 1969-12-31T23:59:59.500Z is -1 + 0.5
  // = -0.5.
  return static_cast<double>(whole) + millis / 1000.0;
}

}  // namespace ovix::text
