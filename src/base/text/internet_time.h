// Internet date-times (RFC 3339, the ISO 8601 profile the library's files, logs and peers use),
// written and read exactly:
//   with milliseconds   2025-03-01T14:05:09.123Z
//   whole seconds       2025-03-01T14:05:09Z
//   with an offset      2025-03-01T15:05:09+01:00   ("Z" when the offset is zero)
// Times are seconds since 1970-01-01 00:00:00 UTC as doubles, the library's time value; the
// calendar is the proleptic Gregorian one.
//
// Reading takes exactly that form: a four-digit year, "-", month, "-", day, "T", hours, ":",
// minutes, ":", seconds, then a fraction of one to three digits where allowed, then "Z" or a
// sign, two-digit hours, ":" and two-digit minutes. Letters are upper case; fields must form a
// real date and time (no 24:00, no second 60, no February 30). A fraction of more than three
// digits does not read: the rules that accept finer fractions cut them to milliseconds first.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix::text {

// Writing. The time is rounded to the nearest millisecond (with milliseconds) or cut to the
// whole second (without), and held within the years 0001 to 9999; NaN writes the epoch.
std::string internet_time_millis(double seconds);
std::string internet_time_seconds(double seconds);
// Local wall time at `offset_seconds` east of UTC, whole seconds, with the offset written out
// (cut to whole minutes), or "Z" when it is zero.
std::string internet_time_seconds(double seconds, int offset_seconds);

// The UTC day of a time, "yyyy-MM-dd".
std::string utc_day(double seconds);

enum class Fraction {
  required,  // a fraction of a second must be there
  none,      // no fraction may be there
  optional,
};

std::optional<double> parse_internet_time(std::string_view text, Fraction fraction);

}  // namespace ovix::text
