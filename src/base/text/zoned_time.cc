/*
 * Formats, parses and takes apart moments, given as seconds since the epoch, in a chosen time
 * zone. Formatting and parsing share a per-thread cache of ICU formatters, whose zone is set
 * before use, while the calendar functions build a calendar for the call. Both work in one fixed
 * locale, so results do not follow the user's language settings. Seconds become ICU's milliseconds
 * on the way in, and moments handed back are divided by 1000 again.
 */
#include "base/text/zoned_time.h"

#include <chrono>
#include <cmath>
#include <map>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "base/text/utf16.h"

namespace ovix::text {
namespace {

// ICU's dates are milliseconds since the epoch, as doubles.
UDate to_udate(double seconds) {
  // NaN is read as the epoch here; add_days() has to refuse it before it gets this far.
  if (std::isnan(seconds)) return 0;
  return seconds * 1000.0;
}

const icu::Locale& posix_locale() {
  static const icu::Locale locale("en_US_POSIX");
  return locale;
}

// Building a formatter reads locale data and compiles the pattern, which is slow next to using
// one; each thread keeps the formatters of the patterns it has used (a handful in practice).
icu::SimpleDateFormat* formatter(std::string_view pattern) {
  // ICU's formatters are not made for use by several threads at once, and a cache per thread
  // avoids a lock. The transparent std::less<> lets a string_view be looked up without building a
  // string.
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> cache;
  if (auto it = cache.find(pattern); it != cache.end()) return it->second.get();
  // Bounds the cache by dropping it whole when a new pattern meets 32 stored ones. This frees
  // formatters handed out earlier, so a returned pointer is good until the thread's next call.
  if (cache.size() >= 32) cache.clear();
  UErrorCode status = U_ZERO_ERROR;
  auto made = std::make_unique<icu::SimpleDateFormat>(to_utf16(pattern), posix_locale(), status);
  if (U_FAILURE(status)) return nullptr;
  // Strict parsing: a lenient formatter would read "2024-02-30" as 1 March.
  made->setLenient(false);
  icu::SimpleDateFormat* raw = made.get();
  cache.emplace(std::string(pattern), std::move(made));
  return raw;
}

// Null on failure, for which civil_time() falls back to default fields and start_of_day() to the
// moment it was given.
std::unique_ptr<icu::GregorianCalendar> calendar_at(double seconds, const TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(zone.icu_zone(), posix_locale(), status);
  if (U_FAILURE(status)) return nullptr;
  cal->setTime(to_udate(seconds), status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

}  // namespace

TimeZone TimeZone::utc() {
  static const std::shared_ptr<const icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
  return TimeZone(zone);
}

TimeZone TimeZone::local() {
  std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  // A host zone that ICU cannot identify becomes UTC.
  if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) return utc();
  return TimeZone(std::move(zone));
}

std::optional<TimeZone> TimeZone::named(std::string_view id) {
  std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::createTimeZone(to_utf16(id)));
  // For an id it does not know, ICU returns its "unknown" zone, which acts like GMT, rather than
  // null. Without this comparison a misspelt id would pass as GMT.
  if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::move(zone));
}

std::string TimeZone::id() const {
  icu::UnicodeString id;
  zone_->getID(id);
  return from_utf16(id);
}

int TimeZone::offset_seconds(double seconds) const {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // `false` says that the moment is UTC, not local wall time.
  zone_->getOffset(to_udate(seconds), false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  // Both parts are milliseconds: New York in summer has -18000000 + 3600000, which gives -14400
  // seconds.
  return (raw + dst) / 1000;
}

std::optional<std::string> format_time(double seconds, std::string_view pattern,
                                       const TimeZone& zone) {
  icu::SimpleDateFormat* f = formatter(pattern);
  if (f == nullptr) return std::nullopt;
  // The cached formatter still holds the zone of its last use, so the zone is set on every call.
  f->setTimeZone(zone.icu_zone());
  icu::UnicodeString out;
  f->format(to_udate(seconds), out);
  return from_utf16(out);
}

std::optional<double> parse_time(std::string_view text, std::string_view pattern,
                                 const TimeZone& zone) {
  icu::SimpleDateFormat* f = formatter(pattern);
  if (f == nullptr) return std::nullopt;
  f->setTimeZone(zone.icu_zone());
  const icu::UnicodeString utf16 = to_utf16(text);
  icu::ParsePosition pos(0);
  const UDate date = f->parse(utf16, pos);
  // parse() is content with a matching start of the text. With "yyyy-MM-dd", "2024-01-05x" stops
  // at index 10 of 11 and is refused here.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != utf16.length()) return std::nullopt;
  return date / 1000.0;
}

CivilTime civil_time(double seconds, const TimeZone& zone) {
  CivilTime out;
  auto cal = calendar_at(seconds, zone);
  if (cal == nullptr) return out;
  UErrorCode status = U_ZERO_ERROR;
  // The extended year runs on through 0 and below instead of counting within an era.
  out.year = cal->get(UCAL_EXTENDED_YEAR, status);
  // ICU counts months from 0, so January needs the 1.
  out.month = cal->get(UCAL_MONTH, status) + 1;
  out.day = cal->get(UCAL_DATE, status);
  out.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  out.minute = cal->get(UCAL_MINUTE, status);
  out.second = cal->get(UCAL_SECOND, status);
  // ICU's weekdays run from 1 for Sunday to 7 for Saturday.
  out.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  if (U_FAILURE(status)) return CivilTime{};
  return out;
}

double start_of_day(double seconds, const TimeZone& zone) {
  auto cal = calendar_at(seconds, zone);
  if (cal == nullptr) return seconds;
  // Setting the local clock fields finds midnight also on days of 23 or 25 hours, where
  // subtracting the elapsed hours from the wall time would miss it.
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate start = cal->getTime(status);
  if (U_FAILURE(status)) return seconds;
  return start / 1000.0;
}

// Counts changes of local date, not spans of 24 hours: 23:59 to 00:01 the next day is 1, and the
// result is negative when `to` falls on an earlier date. The day numbers carry no zone, so clock
// changes do not disturb the difference.
int days_between(double from, double to, const TimeZone& zone) {
  auto day_number = [&](double seconds) {
    const CivilTime c = civil_time(seconds, zone);
    const std::chrono::year_month_day ymd{std::chrono::year{c.year},
                                          std::chrono::month{static_cast<unsigned>(c.month)},
                                          std::chrono::day{static_cast<unsigned>(c.day)}};
    return std::chrono::sys_days{ymd}.time_since_epoch().count();
  };
  return static_cast<int>(day_number(to) - day_number(from));
}

std::optional<CivilTime> add_days(double seconds, std::int64_t days, const TimeZone& zone) {
  // NaN must be caught before to_udate() turns it into 0, and the range checked before the cast to
  // int32_t.
  if (std::isnan(seconds) || days < INT32_MIN || days > INT32_MAX) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar cal(zone.icu_zone(), posix_locale(), status);
  // Not lenient: a moment beyond the calendar's range is refused rather than pinned to its end.
  cal.setLenient(false);
  cal.setTime(to_udate(seconds), status);
  // Adding to the date field keeps the wall time: noon plus one day is noon again, even if the
  // clocks moved in between.
  cal.add(UCAL_DATE, static_cast<int32_t>(days), status);
  CivilTime out;
  out.year = cal.get(UCAL_EXTENDED_YEAR, status);
  out.month = cal.get(UCAL_MONTH, status) + 1;
  out.day = cal.get(UCAL_DATE, status);
  out.hour = cal.get(UCAL_HOUR_OF_DAY, status);
  out.minute = cal.get(UCAL_MINUTE, status);
  out.second = cal.get(UCAL_SECOND, status);
  out.weekday = cal.get(UCAL_DAY_OF_WEEK, status);
  // One check is enough, because a failed status is carried through all the ICU calls above.
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace ovix::text
