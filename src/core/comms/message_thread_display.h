// MessagesProvider, for display: what the thread list and the conversation view of every front
// end share in showing decoded threads and messages: initials for avatars, the unread rule,
// delivery states, day labels and the rows of a conversation with its new-messages divider,
// short ages, search-match ranges, the sources a source switcher offers, and the length of a
// text to send. Drawing and colours belong to the front ends.
//
// Days begin where the given time zone says (the user's zone, normally ovix::text::TimeZone::
// local()), in the Gregorian calendar; labels are English whatever the machine's locale. Times
// are seconds since the epoch; a time beyond the years 1 to 9999 is shown as the nearest end of
// that span. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/text_range.h"
#include "base/text/zoned_time.h"
#include "core/comms/message_replies.h"
#include "core/comms/messages_provider.h"

namespace mox::MessagesProvider {

enum class Delivery { pending, sent, delivered, read, failed };

// "pending", "sent", "delivered", "read", "failed".
std::string_view rawValue(Delivery delivery);

// One row of a conversation view.
struct ThreadRow {
  enum class Kind { message, day, newDivider };
  Kind kind = Kind::newDivider;
  Message message;  // kind message
  std::string day;  // kind day: the day label

  static ThreadRow ofMessage(Message m) { return {Kind::message, std::move(m), {}}; }
  static ThreadRow ofDay(std::string label) { return {Kind::day, {}, std::move(label)}; }
  // The line above the first new incoming message.
  static ThreadRow newDividerRow() { return {Kind::newDivider, {}, {}}; }
  friend bool operator==(const ThreadRow&, const ThreadRow&) = default;
};

// The first letters of the first two words (split at U+0020) that hold a letter, upper-cased
// ("ann lee" gives "AL", "élodie" gives "É"); "#" when no word holds one.
std::string initials(std::string_view name);
// A group with at least two members takes the first letter of each of the first two members'
// names; any other thread the initials of its name.
std::string initials(const Thread& thread);
std::string initials(const Sender& sender);

// The thread's last message is someone else's, its status is not "read" (in any letter case),
// and it is later than both the local seen-up-to time and the provider's own.
bool isUnread(const Thread& thread, double seenTS);

// A provider's status word as a delivery state: none is sent, one beginning with "failed" in
// any letter case is failed, "sending" is pending, a state's own word (any case) is that state,
// anything else is sent.
Delivery delivery(const std::optional<std::string>& status);

// "Today", "Yesterday", the weekday name ("Tuesday") within the past week and for every day
// after today, else "Tue, Mar 4" within the current year and "Mar 4, 2024" in another.
std::string dayLabel(double ts, double now, const ovix::text::TimeZone& zone);

// The rows of a conversation in the order given: a day row whenever the day label changes, and
// one divider above the first inbound message later than `newSince` (never when it is absent).
std::vector<ThreadRow> rows(const std::vector<Message>& messages, std::optional<double> newSince,
                            double now, const ovix::text::TimeZone& zone);

// "now" under a minute (and for times ahead of now), then "5m", "3h", "6d"; nothing from a week.
std::optional<std::string> age(double ts, double now);

// Where the query (blanks at its ends trimmed) occurs in the text, ignoring letter case and
// diacritics, without overlaps: byte ranges of the UTF-8 text, in order. A blank query has none.
std::vector<ovix::text::TextRange> matchRanges(std::string_view query, std::string_view text);

// The health's sources that are healthy, used by a thread, or connected before (in
// `everConnected`), in the health's order; empty unless at least two remain.
std::vector<Health::Source> switcherSources(const std::optional<Health>& health,
                                            const std::vector<Thread>& threads,
                                            const std::set<std::string>& everConnected);

// The number of Unicode scalars of the text, white space and line breaks at its ends trimmed.
int64_t sendLength(std::string_view text);

}  // namespace mox::MessagesProvider
