#include "core/comms/message_thread_display.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/fold_search.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"
#include "core/comms/folded_matches.h"

namespace mox::MessagesProvider {

using ovix::text::TimeZone;

std::string_view rawValue(Delivery delivery) {
  switch (delivery) {
    case Delivery::pending: return "pending";
    case Delivery::sent: return "sent";
    case Delivery::delivered: return "delivered";
    case Delivery::read: return "read";
    case Delivery::failed: return "failed";
  }
  return "sent";
}

// ---- Initials ---------------------------------------------------------------------------------

namespace {

bool is_letter_character(std::string_view character) {
  char32_t first;
  ovix::text::scalar_at(character, 0, first);
  return ovix::text::is_letter(first);
}

// The first character of `word` that is a letter, with its accents.
std::optional<std::string_view> first_letter(std::string_view word) {
  for (std::string_view ch : ovix::text::graphemes(word)) {
    if (is_letter_character(ch)) return ch;
  }
  return std::nullopt;
}

std::string initials_of_letters(const std::vector<std::string_view>& letters) {
  std::string joined;
  for (std::size_t i = 0; i < letters.size() && i < 2; ++i) joined += letters[i];
  if (joined.empty()) return "#";
  return ovix::text::to_upper(joined);
}

}  // namespace

std::string initials(std::string_view name) {
  std::vector<std::string_view> letters;
  bool in_word = false;  // a letter of the current word was taken already
  // Walked by character, so a blank that carries a combining mark is no word break.
  for (std::string_view ch : ovix::text::graphemes(name)) {
    if (ch == " ") {
      in_word = false;
    } else if (!in_word && is_letter_character(ch)) {
      letters.push_back(ch);
      in_word = true;
      if (letters.size() == 2) break;
    }
  }
  return initials_of_letters(letters);
}

std::string initials(const Thread& thread) {
  if (!thread.isGroup || thread.members.size() < 2) return initials(thread.name);
  std::vector<std::string_view> letters;
  for (std::size_t i = 0; i < 2; ++i) {
    if (auto letter = first_letter(thread.members[i])) letters.push_back(*letter);
  }
  return initials_of_letters(letters);
}

std::string initials(const Sender& sender) { return initials(sender.name); }

// ---- Unread and delivery ----------------------------------------------------------------------

bool isUnread(const Thread& thread, double seenTS) {
  if (thread.lastFromMe) return false;
  if (thread.lastStatus && ovix::text::to_lower(*thread.lastStatus) == "read") return false;
  const double seen = std::max(seenTS, thread.hubSeenTS.value_or(0));
  return seen < thread.lastTS;
}

Delivery delivery(const std::optional<std::string>& status) {
  if (!status) return Delivery::sent;
  const std::string word = ovix::text::to_lower(*status);
  if (word.starts_with("failed")) return Delivery::failed;
  if (word == "sending") return Delivery::pending;
  for (Delivery d : {Delivery::pending, Delivery::sent, Delivery::delivered, Delivery::read}) {
    if (word == rawValue(d)) return d;
  }
  return Delivery::sent;
}

// ---- Day labels and rows ----------------------------------------------------------------------

namespace {

// Times are shown within the years 1 to 9999: ICU and the day arithmetic below stay exact
// there, and a provider's absurd time reads as the nearest end rather than as nonsense.
double shown_time(double seconds) {
  constexpr double kFirst = -62135596800.0;  // 0001-01-01T00:00:00Z
  constexpr double kLast = 253402300799.0;   // 9999-12-31T23:59:59Z
  if (std::isnan(seconds)) return 0;
  return std::clamp(seconds, kFirst, kLast);
}

long day_number(const ovix::text::CivilTime& c) {
  const std::chrono::year_month_day ymd{std::chrono::year{c.year},
                                        std::chrono::month{static_cast<unsigned>(c.month)},
                                        std::chrono::day{static_cast<unsigned>(c.day)}};
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

// Labels the days of one conversation against one `now`. The label depends only on the day, so
// the span of the last day labelled is kept: the messages of one day cost one comparison each.
class DayLabels {
 public:
  DayLabels(double now, const TimeZone& zone) : zone_(zone) {
    const ovix::text::CivilTime today = ovix::text::civil_time(shown_time(now), zone);
    today_ = day_number(today);
    year_ = today.year;
  }

  const std::string& label(double ts) {
    ts = shown_time(ts);
    if (span_ && ts >= span_begin_ && ts < span_end_) return label_;
    const ovix::text::CivilTime day = ovix::text::civil_time(ts, zone_);
    const long behind = today_ - day_number(day);
    const char* pattern = nullptr;
    if (behind == 0) {
      label_ = "Today";
    } else if (behind == 1) {
      label_ = "Yesterday";
    } else {
      // Within the past week the weekday names the day; so does any day after today, however
      // far ahead.
      pattern = behind < 7 ? "EEEE"
                : day.year == year_       ? "EEE, MMM d"
                                          : "MMM d, yyyy";
      label_ = ovix::text::format_time(ts, pattern, zone_).value_or("");
    }
    // Days last 23 to 25 hours, so 30 hours after a day's start lies in the next day.
    span_begin_ = ovix::text::start_of_day(ts, zone_);
    span_end_ = ovix::text::start_of_day(span_begin_ + 30 * 3600, zone_);
    span_ = span_begin_ <= ts && ts < span_end_;
    return label_;
  }

 private:
  const TimeZone& zone_;
  long today_ = 0;
  int year_ = 0;
  bool span_ = false;
  double span_begin_ = 0;
  double span_end_ = 0;
  std::string label_;
};

}  // namespace

std::string dayLabel(double ts, double now, const TimeZone& zone) {
  DayLabels labels(now, zone);
  return labels.label(ts);
}

std::vector<ThreadRow> rows(const std::vector<Message>& messages, std::optional<double> newSince,
                            double now, const TimeZone& zone) {
  std::vector<ThreadRow> out;
  if (messages.empty()) return out;
  out.reserve(messages.size() + messages.size() / 8 + 2);
  DayLabels labels(now, zone);
  std::string previous;
  bool divided = false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    const std::string& label = labels.label(m.ts);
    if (i == 0 || label != previous) {
      out.push_back(ThreadRow::ofDay(label));
      previous = label;
    }
    if (!divided && newSince && m.dir == Message::Direction::inbound && m.ts > *newSince) {
      out.push_back(ThreadRow::newDividerRow());
      divided = true;
    }
    out.push_back(ThreadRow::ofMessage(m));
  }
  return out;
}

// ---- Ages, matches, sources, lengths ----------------------------------------------------------

std::optional<std::string> age(double ts, double now) {
  const double d = now - ts;
  if (d < 60) return "now";
  if (d < 3600) return std::to_string(static_cast<int64_t>(d / 60)) + "m";
  if (d < 86400) return std::to_string(static_cast<int64_t>(d / 3600)) + "h";
  if (d < 604800) return std::to_string(static_cast<int64_t>(d / 86400)) + "d";
  return std::nullopt;
}

std::vector<ovix::text::TextRange> matchRanges(std::string_view query, std::string_view text) {
  const std::string_view trimmed = ovix::text::trim(query, ovix::text::Trim::white_space);
  if (trimmed.empty()) return {};
  return folded_matches(text, trimmed, ovix::text::kIgnoreCaseAndDiacritics);
}

std::vector<Health::Source> switcherSources(const std::optional<Health>& health,
                                            const std::vector<Thread>& threads,
                                            const std::set<std::string>& everConnected) {
  if (!health) return {};
  std::set<std::string_view> used;
  for (const Thread& t : threads) {
    if (t.source) used.insert(*t.source);
  }
  std::vector<Health::Source> kept;
  for (const Health::Source& s : health->sources) {
    if (s.healthy || used.contains(s.id) || everConnected.contains(s.id)) kept.push_back(s);
  }
  if (kept.size() < 2) return {};
  return kept;
}

int64_t sendLength(std::string_view text) {
  return static_cast<int64_t>(ovix::utf8::count_chars(
      ovix::text::trim(text, ovix::text::Trim::white_space_and_line_ends)));
}

}  // namespace mox::MessagesProvider
