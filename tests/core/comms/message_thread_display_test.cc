#include "core/comms/message_thread_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text/internet_time.h"

namespace mox::MessagesProvider {
namespace {

using ovix::text::TextRange;
using ovix::text::TimeZone;

double at(std::string_view internet_time) {
  return *ovix::text::parse_internet_time(internet_time, ovix::text::Fraction::none);
}

TimeZone zone(std::string_view id) { return *TimeZone::named(id); }

Message thread_message(std::string id, double ts, Message::Direction dir = Message::Direction::inbound) {
  Message m;
  m.id = std::move(id);
  m.ts = ts;
  m.dir = dir;
  return m;
}

TEST(MessagesDisplay, Initials) {
  struct Case {
    std::string name;
    std::string initials;
  } cases[] = {
      {"ann lee", "AL"},
      {"ann", "A"},
      {"ann bo cy", "AB"},
      {"123 456", "#"},
      {"", "#"},
      {"3m ann", "MA"},
      {"  ann   lee  ", "AL"},
      {"ann\tlee", "A"},  // only U+0020 splits
      {"\xC3\xA9lodie roux", "\xC3\x89R"},
      {"e\xCC\x81lodie", "E\xCC\x81"},
      {"- -- ann", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(initials(c.name), c.initials) << c.name;

  Thread t;
  t.name = "Weekend plans";
  t.isGroup = true;
  t.members = {"Ann Lee", "Bo", "Cy"};
  EXPECT_EQ(initials(t), "AB");
  t.members = {"123", "bo"};
  EXPECT_EQ(initials(t), "B");
  t.members = {"Ann"};
  EXPECT_EQ(initials(t), "WP");
  t.isGroup = false;
  t.members = {"Ann", "Bo"};
  EXPECT_EQ(initials(t), "WP");
  EXPECT_EQ(initials(Sender{"zoe quinn", {}, {}, {}}), "ZQ");
}

TEST(MessagesDisplay, Unread) {
  Thread t;
  t.lastTS = 100;
  EXPECT_TRUE(isUnread(t, 0));
  EXPECT_FALSE(isUnread(t, 100));  // seen up to the last thread_message
  t.hubSeenTS = 100;
  EXPECT_FALSE(isUnread(t, 0));
  t.hubSeenTS = 50;
  EXPECT_TRUE(isUnread(t, 99));
  t.lastStatus = "READ";
  EXPECT_FALSE(isUnread(t, 0));
  t.lastStatus = "delivered";
  t.lastFromMe = true;
  EXPECT_FALSE(isUnread(t, 0));
}

TEST(MessagesDisplay, Delivery) {
  struct Case {
    std::optional<std::string> status;
    Delivery delivery;
  } cases[] = {
      {std::nullopt, Delivery::sent},
      {"Failed: no signal", Delivery::failed},
      {"FAILED", Delivery::failed},
      {"SENDING", Delivery::pending},
      {"Delivered", Delivery::delivered},
      {"read", Delivery::read},
      {"pending", Delivery::pending},
      {"queued", Delivery::sent},
      {"", Delivery::sent},
  };
  for (const auto& c : cases) EXPECT_EQ(delivery(c.status), c.delivery) << c.status.value_or("-");
}

TEST(MessagesDisplay, DayLabels) {
  const double now = at("2024-03-14T12:00:00Z");  // a Thursday
  const TimeZone utc = TimeZone::utc();
  struct Case {
    std::string time;
    std::string label;
  } cases[] = {
      {"2024-03-14T08:00:00Z", "Today"},
      {"2024-03-14T23:59:59Z", "Today"},
      {"2024-03-13T20:00:00Z", "Yesterday"},
      {"2024-03-12T00:00:00Z", "Tuesday"},
      {"2024-03-08T12:00:00Z", "Friday"},
      {"2024-03-07T12:00:00Z", "Thu, Mar 7"},
      {"2024-01-01T00:00:00Z", "Mon, Jan 1"},
      {"2023-12-25T10:00:00Z", "Dec 25, 2023"},
      // Every day after today is named by its weekday, however far ahead.
      {"2024-03-16T12:00:00Z", "Saturday"},
      {"2024-03-20T12:00:00Z", "Wednesday"},
      {"2024-03-21T12:00:00Z", "Thursday"},
      {"2024-03-22T12:00:00Z", "Friday"},
      {"2025-03-16T12:00:00Z", "Sunday"},
  };
  for (const auto& c : cases) EXPECT_EQ(dayLabel(at(c.time), now, utc), c.label) << c.time;

  // The same instant is today in one zone and yesterday in another.
  const double early = at("2024-03-14T02:00:00Z");
  EXPECT_EQ(dayLabel(early, now, utc), "Today");
  EXPECT_EQ(dayLabel(early, now, zone("America/Los_Angeles")), "Yesterday");

  // Absurd times read as the ends of the years 1 to 9999, whatever the zone (the last day, a
  // Friday, lies ahead and is named by its weekday).
  EXPECT_EQ(dayLabel(1e300, now, utc), "Friday");
  // (ICU's calendar counts days before October 1582 in the Julian calendar.)
  EXPECT_TRUE(dayLabel(-1e300, now, utc).ends_with(", 0001"));
  EXPECT_EQ(dayLabel(std::nan(""), now, utc), "Jan 1, 1970");
  EXPECT_EQ(dayLabel(std::numeric_limits<double>::infinity(), now, zone("America/New_York")),
            "Friday");
  EXPECT_EQ(dayLabel(now, std::numeric_limits<double>::infinity(), utc), "Mar 14, 2024");
}

// The rows as short texts: "D:<label>", "--" for the divider, and the thread_message ids.
std::vector<std::string> shape(const std::vector<ThreadRow>& rows) {
  std::vector<std::string> out;
  for (const ThreadRow& r : rows) {
    switch (r.kind) {
      case ThreadRow::Kind::day: out.push_back("D:" + r.day); break;
      case ThreadRow::Kind::newDivider: out.push_back("--"); break;
      case ThreadRow::Kind::message: out.push_back(r.message.id); break;
    }
  }
  return out;
}

TEST(MessagesDisplay, RowsPlaceDaysAndTheDivider) {
  using V = std::vector<std::string>;
  const TimeZone utc = TimeZone::utc();
  const double now = at("2024-03-14T12:00:00Z");
  const double t1 = at("2024-03-14T09:00:00Z"), t2 = at("2024-03-14T10:00:00Z"),
               t3 = at("2024-03-14T11:00:00Z");
  const auto out = Message::Direction::outbound;

  EXPECT_TRUE(rows({}, t1, now, utc).empty());
  EXPECT_EQ(shape(rows({thread_message("a", t1), thread_message("b", t2)}, std::nullopt, now, utc)),
            (V{"D:Today", "a", "b"}));
  EXPECT_EQ(shape(rows({thread_message("a", t1), thread_message("b", t2)}, t1 + 1, now, utc)),
            (V{"D:Today", "a", "--", "b"}));
  // An outbound thread_message never takes the divider; the next new inbound one does, and only once.
  EXPECT_EQ(shape(rows({thread_message("a", t1), thread_message("b", t2, out), thread_message("c", t3),
                        thread_message("d", t3 + 1)},
                       t1 + 1, now, utc)),
            (V{"D:Today", "a", "b", "--", "c", "d"}));
  // A thread_message exactly at newSince is not new.
  EXPECT_EQ(shape(rows({thread_message("a", t1), thread_message("b", t2)}, t2, now, utc)),
            (V{"D:Today", "a", "b"}));
  // Out of day order, a day row comes each time the label changes.
  const double yesterday = at("2024-03-13T09:00:00Z");
  EXPECT_EQ(shape(rows({thread_message("a", t1), thread_message("b", yesterday), thread_message("c", t2)}, std::nullopt,
                       now, utc)),
            (V{"D:Today", "a", "D:Yesterday", "b", "D:Today", "c"}));
  // The thread_message itself is carried whole.
  Message full = thread_message("a", t1);
  full.text = "hello";
  EXPECT_EQ(rows({full}, std::nullopt, now, utc).back(), ThreadRow::ofMessage(full));
}

TEST(MessagesDisplay, RowsFollowTheTimeZone) {
  using V = std::vector<std::string>;
  const double now = at("2024-03-14T12:00:00Z");
  const std::vector<Message> messages = {thread_message("late", at("2024-03-13T23:30:00Z")),
                                         thread_message("new", at("2024-03-14T00:30:00Z"))};
  const double newSince = at("2024-03-14T00:00:00Z");
  // In UTC the first new thread_message starts a new day: day row, divider, thread_message.
  EXPECT_EQ(shape(rows(messages, newSince, now, TimeZone::utc())),
            (V{"D:Yesterday", "late", "D:Today", "--", "new"}));
  // An hour east both are today's.
  EXPECT_EQ(shape(rows(messages, newSince, now, zone("Europe/Paris"))),
            (V{"D:Today", "late", "--", "new"}));
  // Around the spring change to daylight saving time (a 23-hour 10 March in Los Angeles).
  const std::vector<Message> spring = {
      thread_message("sat", at("2024-03-10T07:30:00Z")),   // 9 March 23:30 PST
      thread_message("sun1", at("2024-03-10T08:30:00Z")),  // 10 March 00:30 PST
      thread_message("sun2", at("2024-03-11T06:30:00Z")),  // 10 March 23:30 PDT
      thread_message("mon", at("2024-03-11T07:30:00Z")),   // 11 March 00:30 PDT
  };
  EXPECT_EQ(shape(rows(spring, std::nullopt, now, zone("America/Los_Angeles"))),
            (V{"D:Saturday", "sat", "D:Sunday", "sun1", "sun2", "D:Monday", "mon"}));
}

TEST(MessagesDisplay, Age) {
  struct Case {
    double d;
    std::optional<std::string> age;
  } cases[] = {
      {59.9, "now"},  {-5, "now"},     {60, "1m"},        {3599, "59m"},
      {3600, "1h"},   {86399, "23h"},  {86400, "1d"},     {604799.9, "6d"},
      {604800, std::nullopt},          {1e300, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  const double now = 1700000000;
  for (const auto& c : cases) EXPECT_EQ(age(now - c.d, now), c.age) << c.d;
}

TEST(MessagesDisplay, MatchRangesFoldCaseAndDiacritics) {
  using R = std::vector<TextRange>;
  EXPECT_EQ(matchRanges(" \t ", "anything"), R{});
  EXPECT_EQ(matchRanges("ab", "ABab"), (R{{0, 2}, {2, 4}}));
  EXPECT_EQ(matchRanges("aa", "aaa"), (R{{0, 2}}));
  EXPECT_EQ(matchRanges("e", "\xC3\xA9"), (R{{0, 2}}));          // é
  EXPECT_EQ(matchRanges("e", "e\xCC\x81"), (R{{0, 3}}));         // e + U+0301
  EXPECT_EQ(matchRanges("\xC3\x89T\xC3\xA9", "ete"), (R{{0, 3}}));  // ÉTé
  EXPECT_EQ(matchRanges("  CREME ", "caf\xC3\xA9 cr\xC3\xA8me"), (R{{6, 12}}));
  EXPECT_EQ(matchRanges("ab\n", "ab ab\n"), (R{{3, 6}}));  // line breaks are not trimmed
  EXPECT_EQ(matchRanges("strasse", "Stra\xC3\x9F" "e"), (R{{0, 7}}));
  EXPECT_EQ(matchRanges("x", ""), R{});
}

TEST(MessagesDisplay, SwitcherSources) {
  Health h;
  h.sources = {{"sms", true, {}}, {"rcs", false, {}}, {"chat", false, {}}};
  std::vector<Thread> threads(1);
  EXPECT_TRUE(switcherSources(std::nullopt, threads, {}).empty());
  // One healthy source and others unused and never connected: no switcher.
  EXPECT_TRUE(switcherSources(h, threads, {}).empty());
  threads[0].source = "chat";
  EXPECT_EQ(switcherSources(h, threads, {}),
            (std::vector<Health::Source>{h.sources[0], h.sources[2]}));
  EXPECT_EQ(switcherSources(h, threads, {"rcs"}), h.sources);
  h.sources[1].healthy = true;
  EXPECT_EQ(switcherSources(h, {}, {}), (std::vector<Health::Source>{h.sources[0], h.sources[1]}));
}

TEST(MessagesDisplay, SendLength) {
  EXPECT_EQ(sendLength("  hi\n"), 2);
  EXPECT_EQ(sendLength("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 2);  // thumbs up, skin tone
  EXPECT_EQ(sendLength(" \t\r\n"), 0);
  EXPECT_EQ(sendLength("a b"), 3);
}

}  // namespace
}  // namespace mox::MessagesProvider
