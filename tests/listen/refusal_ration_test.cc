/*
 * Drives RefusalRation with times given as plain numbers, so minutes pass without waiting. A
 * helper replays a list of refusals and gathers the written and folded lines in one sequence,
 * which the table compares in order. Further tests call the ration directly for its next due time
 * and its flush, and check how a fold becomes an audit entry.
 */
#include "listen/refusal_ration.h"

#include <map>

#include <gtest/gtest.h>

namespace mox {
namespace {

struct Refused {
  std::string source;
  double at;
  int count = 1;  // this many, all at `at`
};

// Runs the refusals through a ration as its writer does (the folded lines of ended minutes, then
// the refusal's own line when it passes), then asks for what is due at `end`. Each refusal's line
// is its source and its number among that source's refusals; a folded line tells its source,
// count, first line and span.
std::vector<std::string> rationed(const std::vector<Refused>& refusals, double end) {
  RefusalRation<std::string> ration;
  std::vector<std::string> out;
  auto folded = [&](const RefusalRation<std::string>::Folded& f) {
    // The casts drop fractions, so the expected spans are whole seconds.
    out.push_back(f.source + " folded " + std::to_string(f.count) + " from " + f.first + " " +
                  std::to_string(static_cast<int>(f.firstAt)) + "-" +
                  std::to_string(static_cast<int>(f.lastAt)));
  };
  // Numbers start at 0 and advance for held refusals too: the eleventh is a10, and if it is folded
  // the next line written is a11.
  std::map<std::string, int> numbered;
  for (const Refused& r : refusals) {
    for (int i = 0; i < r.count; ++i) {
      const std::string line = r.source + std::to_string(numbered[r.source]++);
      const auto decision = ration.refuse(r.source, line, r.at);
      for (const auto& f : decision.folded) folded(f);
      if (decision.write) out.push_back(line);
    }
  }
  // Only minutes over by `end` are told here; folds of a minute still running stay in the ration
  // and out of the result.
  for (const auto& f : ration.due(end)) folded(f);
  return out;
}

// Half-open: linesOf("a", 0, 10) gives a0 to a9.
std::vector<std::string> linesOf(const std::string& source, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(source + std::to_string(i));
  return out;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RefusalRation, TenAMinuteEachSourceThenOneLineForTheRestWhenTheMinuteIsOver) {
  const struct {
    const char* name;
    // A source's minute runs from its first refusal, not from a shared clock tick. In "sources are
    // separate", a's began at 0 and is over at 60, while b's began at 30, so b's one held refusal
    // is not told yet.
    std::vector<Refused> refusals;
    double end;
    std::vector<std::string> written;
  } cases[] = {
      {"ten pass", {{"a", 0, 10}}, 60, linesOf("a", 0, 10)},
      {"the rest wait for the minute's end", {{"a", 0, 10}, {"a", 5, 15}}, 59.9,
       linesOf("a", 0, 10)},
      {"at the minute's turn, one line for them",
       {{"a", 0, 10}, {"a", 5, 1}, {"a", 20, 14}},
       60,
       linesOf("a", 0, 10) + std::vector<std::string>{"a folded 15 from a10 5-20"}},
      {"sources are separate",
       {{"a", 0, 12}, {"b", 30, 11}},
       60,
       linesOf("a", 0, 10) + linesOf("b", 0, 10) +
           std::vector<std::string>{"a folded 2 from a10 0-0"}},
      {"the next refusal after the minute brings the folded line first",
       {{"a", 0, 11}, {"a", 61, 1}},
       62,
       linesOf("a", 0, 10) + std::vector<std::string>{"a folded 1 from a10 0-0", "a11"}},
      {"a minute with nothing folded leaves no line", {{"a", 0, 10}, {"a", 60, 3}}, 200,
       linesOf("a", 0, 13)},
      {"a clock set back starts a new minute",
       {{"a", 100, 11}, {"a", 50, 1}},
       51,
       linesOf("a", 0, 10) + std::vector<std::string>{"a folded 1 from a10 100-100", "a11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rationed(c.refusals, c.end), c.written);
  }
}

TEST(RefusalRation, NextDueIsTheEarliestMinuteWithFoldsAndFlushGivesWhatIsHeld) {
  RefusalRation<std::string> ration;
  EXPECT_EQ(ration.nextDue(), std::nullopt);
  for (int i = 0; i < 10; ++i) ration.refuse("a", "a", 0);
  EXPECT_EQ(ration.nextDue(), std::nullopt);  // nothing folded yet
  for (int i = 0; i < 11; ++i) ration.refuse("b", "b", 30);
  // The eleventh refusal of "a" is its first fold. Its minute ends at 0 + 60, before that of "b"
  // at 30 + 60, so the next due time is 60 although "b" folded earlier.
  ration.refuse("a", "a", 40);
  EXPECT_EQ(ration.nextDue(), 60);
  // Flush does not wait for a minute to end: both folds come out at once, and a second flush has
  // nothing left.
  const auto held = ration.flush();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].source, "a");
  EXPECT_EQ(held[1].count, 1);
  EXPECT_TRUE(ration.flush().empty());
  EXPECT_EQ(ration.nextDue(), std::nullopt);
}

// The audit's folded line has the shape of the refusals it stands for.
TEST(RefusalRation, TheFoldedAuditLineIsTheFirstRefusalWithTheCount) {
  AccessAudit::Entry e;
  e.at = 1010;
  e.actor = "viewer:bo@mac";
  e.login = "bo@example.com";
  e.kind = "person";
  e.op = "refused-attach";
  e.session = "ab12cd34";
  e.project = "site";
  e.view = "-";
  e.ended = "agents follow the digest";
  // Who was refused and the time 1010 stay those of the first refusal, while the fields particular
  // to one attempt are blanked or generalised. The span 1024.5 - 1010 = 14.5 is kept as 14 whole
  // seconds.
  AccessAudit::Entry expected = e;
  expected.op = "refused";
  expected.session = "-";
  expected.project = "-";
  expected.seconds = 14;
  expected.ended = "folded: 15 more refusals this minute";
  EXPECT_EQ(foldedAudit({"viewer:bo@mac", e, 1010, 1024.5, 15}), expected);
}

}  // namespace
}  // namespace mox
