#include "listen/refusal_ration.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

AccessAudit::Entry refusal(const std::string& actor, double at, const std::string& word) {
  AccessAudit::Entry e;
  e.at = at;
  e.actor = actor;
  e.login = actor.substr(actor.find(':') + 1);
  e.kind = "person";
  e.op = "refused";
  e.session = "-";
  e.project = "-";
  e.view = "-";
  e.ended = "bad request: " + word;
  return e;
}

// Writes what the ration lets through, as the server does, and returns the ended texts.
struct Log {
  RefusalRation ration;
  std::vector<AccessAudit::Entry> lines;
  void refuse(const AccessAudit::Entry& e) {
    const RefusalRation::Decision d = ration.refuse(e, e.at);
    lines.insert(lines.end(), d.folded.begin(), d.folded.end());
    if (d.write) lines.push_back(e);
  }
};

TEST(RefusalRation, TenAMinuteThenOneLineForTheRest) {
  Log log;
  for (int i = 0; i < 25; ++i) log.refuse(refusal("viewer:bo@mac", 1000 + i, std::to_string(i)));
  ASSERT_EQ(log.lines.size(), 10u);
  EXPECT_EQ(log.lines.back().ended, "bad request: 9");
  EXPECT_EQ(log.ration.nextDue(), 1060);
  EXPECT_TRUE(log.ration.due(1059.9).empty());

  // The minute over, the fifteen others are one line of the same shape.
  const auto folded = log.ration.due(1060);
  ASSERT_EQ(folded.size(), 1u);
  AccessAudit::Entry expected = refusal("viewer:bo@mac", 1010, "10");
  expected.seconds = 14;
  expected.ended = "folded: 15 more refusals this minute";
  EXPECT_EQ(folded[0], expected);
  EXPECT_EQ(log.ration.nextDue(), std::nullopt);
  EXPECT_TRUE(log.ration.due(2000).empty());

  // A new minute begins with the next refusal.
  log.refuse(refusal("viewer:bo@mac", 1070, "again"));
  EXPECT_EQ(log.lines.back().ended, "bad request: again");
}

TEST(RefusalRation, EachActorHasItsOwnMinuteAndTheFoldIsWrittenBeforeTheNextMinute) {
  Log log;
  for (int i = 0; i < 12; ++i) log.refuse(refusal("viewer:bo@mac", 0, "b"));
  for (int i = 0; i < 3; ++i) log.refuse(refusal("driver:ana@mac", 30, "a"));
  EXPECT_EQ(log.lines.size(), 13u);
  // Bo's next refusal after his minute brings his folded line first (no timer fired between).
  log.refuse(refusal("viewer:bo@mac", 61, "late"));
  ASSERT_EQ(log.lines.size(), 15u);
  EXPECT_EQ(log.lines[13].ended, "folded: 2 more refusals this minute");
  EXPECT_EQ(log.lines[14].ended, "bad request: late");
  // A minute without folded refusals leaves no line; flush gives what is still held.
  for (int i = 0; i < 12; ++i) log.refuse(refusal("driver:ana@mac", 31, "a"));
  const auto held = log.ration.flush();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].actor, "driver:ana@mac");
  EXPECT_EQ(held[0].ended, "folded: 5 more refusals this minute");
  EXPECT_TRUE(log.ration.flush().empty());
}

}  // namespace
}  // namespace mox
