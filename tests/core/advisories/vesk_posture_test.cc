/*
 * Checks the ways posture data is read and merged. The report reader insists on the outer shape
 * but drops or blanks flawed details inside it. The history reader takes text with one JSON
 * document per line and returns the newest usable one, and the typed reader rejects a document for
 * a single bad field. Vesk::newerPosture then chooses between a report and a history line by their
 * times.
 */
#include "core/advisories/vesk_posture.h"

#include <string>

#include <gtest/gtest.h>

#include "advisories_fixture.h"

namespace mox {
namespace {

using Vesk::PostureLine;

// The checks argument is raw JSON, so tests can pass malformed lists. Anything in the second
// argument must start with a comma.
std::optional<PostureLine> report(const std::string& checks, const std::string& more = "") {
  return Vesk::postureReport(R"({"schema":"vesk.posture/1","checks":)" + checks + more + "}");
}

// The schema must match exactly, including case, and checks must be an array. An element that
// isn't an object rejects the whole report, whereas an object with missing members is merely
// dropped, as the next test shows.
TEST(VeskPosture, ReportOuterShape) {
  EXPECT_FALSE(Vesk::postureReport(R"({"checks":[]})"));
  EXPECT_FALSE(Vesk::postureReport(R"({"schema":"Vesk.Posture/1","checks":[]})"));
  EXPECT_FALSE(Vesk::postureReport(R"({"schema":1,"checks":[]})"));
  EXPECT_FALSE(Vesk::postureReport(R"({"schema":"vesk.posture/1"})"));
  EXPECT_FALSE(Vesk::postureReport(R"({"schema":"vesk.posture/1","checks":{}})"));
  EXPECT_FALSE(report(R"([{"check":"a","status":"ok"},"b"])"));
  EXPECT_FALSE(Vesk::postureReport("not json"));

  const auto empty = report("[]");
  ASSERT_TRUE(empty.has_value());
  // No checks is a valid result, equal to a default PostureLine, and must stay distinct from an
  // unreadable report.
  EXPECT_EQ(*empty, PostureLine{});

  // A bad time costs only the time, not the report. A number written as 12.0 counts as whole,
  // while 12.5 and the string "12" leave the time unset.
  EXPECT_FALSE(report("[]", R"(,"taken_at":12.5)")->taken_at.has_value());
  EXPECT_EQ(report("[]", R"(,"taken_at":12.0)")->taken_at, 12);
  EXPECT_FALSE(report("[]", R"(,"taken_at":"12")")->taken_at.has_value());
}

TEST(VeskPosture, TolerantChecksAndRecommendations) {
  const auto line = report(R"([
    {"check":"a","status":"ok"},
    {"check":"b"},
    {"status":"findings"},
    {"check":"c","status":"findings","facts":{"coverage":"x","n":3,"z":null},
     "ids":["i",1],"reason":7,
     "recommendations":[{"id":"r1","reversible":"yes","confidence":"measured",
                         "declined":{"at":1.5,"reason":"because","until":5}},
                        {"finding":"no id"},
                        {"id":"r2","reversible":false,"declined":{}}]},
    {"check":"d","status":"findings","ids":["x","y"],
     "recommendations":[{"id":"r"},3]},
    {"check":"e","status":"findings","facts":[],"recommendations":[]}
  ])");
  ASSERT_TRUE(line.has_value());
  // Six checks go in; the one without a status and the one without a name are dropped, so index 1
  // is "c".
  ASSERT_EQ(line->checks.size(), 4u);
  EXPECT_EQ(line->checks[0].check, "a");
  const Vesk::PostureCheck& c = line->checks[1];
  EXPECT_EQ(c.check, "c");
  // Facts are filtered entry by entry: the number and the null go, the string stays.
  EXPECT_EQ(c.facts, (std::map<std::string, std::string>{{"coverage", "x"}}));
  // Unlike facts, a list of ids is all or nothing: one number among them discards the whole list.
  EXPECT_FALSE(c.ids.has_value());
  EXPECT_FALSE(c.reason.has_value());
  ASSERT_TRUE(c.recommendations.has_value());
  // The recommendation without an id is dropped and its neighbours are kept.
  ASSERT_EQ(c.recommendations->size(), 2u);
  const Vesk::Recommendation& r1 = (*c.recommendations)[0];
  EXPECT_EQ(r1.id, "r1");
  EXPECT_FALSE(r1.reversible.has_value());
  EXPECT_EQ(r1.confidence, "measured");
  // The fractional time and the numeric until are left unset, but the reason survives and the
  // recommendation still counts as declined.
  EXPECT_EQ(r1.declined, (Vesk::Declined{std::nullopt, "because", std::nullopt}));
  EXPECT_EQ((*c.recommendations)[1].reversible, false);
  // An empty declined object must read as present. Were it treated as absent, a declined
  // recommendation would come back as a to-do.
  EXPECT_EQ((*c.recommendations)[1].declined, Vesk::Declined{});

  // One number among the recommendations: no recommendations at all, but the check stays.
  EXPECT_EQ(line->checks[2].check, "d");
  EXPECT_FALSE(line->checks[2].recommendations.has_value());
  EXPECT_EQ(line->checks[2].ids, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(line->checks[3].facts.has_value());
  // An empty list stays a present, empty list and is not turned into an unset one.
  EXPECT_EQ(line->checks[3].recommendations, std::vector<Vesk::Recommendation>{});
}

TEST(VeskPosture, HistoryTakesTheNewestUsableLine) {
  const std::string good1 = R"({"taken_at":1,"checks":[{"check":"one","status":"ok"}]})";
  const std::string good2 = R"({"taken_at":2,"checks":[{"check":"two","status":"ok"}]})";
  EXPECT_EQ(Vesk::postureLine(good1 + "\n" + good2 + "\n")->taken_at, 2);
  // Cutting the last line to 20 characters imitates an interrupted write; the reader falls back to
  // the line before it.
  EXPECT_EQ(Vesk::postureLine(good1 + "\n" + good2.substr(0, 20))->taken_at, 1);
  // Skips a blank line, checks that isn't an array, a line that isn't an object, and a check that
  // isn't an object, before reaching the first line.
  EXPECT_EQ(Vesk::postureLine(good1 + "\n\n" + R"({"checks":{}})" + "\n[1]\n" +
                              R"({"checks":[1]})" + "\n\n")
                ->taken_at,
            1);
  // History lines are accepted whatever schema they name, unlike reports.
  EXPECT_EQ(Vesk::postureLine(R"({"schema":"other","checks":[]})")->checks.size(), 0u);
  EXPECT_FALSE(Vesk::postureLine("\n\n\n"));
  EXPECT_FALSE(Vesk::postureLine(""));
  EXPECT_FALSE(Vesk::postureLine(R"({"taken_at":3})" "\n" R"({"checks":"x"})"));
}

TEST(VeskPosture, NewerOfReportAndHistory) {
  auto at = [](std::optional<std::int64_t> t) { return PostureLine{t, {}}; };
  struct Case {
    std::optional<PostureLine> report, history;
    std::optional<PostureLine> want;
  };
  // A time beats no time on either side, and 0 is a real time, not a missing one. A missing
  // document gives way to the other, and two missing ones give nothing.
  const Case cases[] = {
      {at(std::nullopt), at(5), at(5)},
      {at(10), at(10), at(10)},
      {at(10), at(std::nullopt), at(10)},
      {at(10), at(11), at(11)},
      {at(0), at(std::nullopt), at(0)},
      {std::nullopt, at(3), at(3)},
      {at(3), std::nullopt, at(3)},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Vesk::newerPosture(c.report, c.history), c.want);
  // On a tie the report wins, so a report and history of equal times but other checks differ.
  PostureLine r{10, {test::check_of("r", "ok")}};
  PostureLine h{10, {test::check_of("h", "ok")}};
  EXPECT_EQ(Vesk::newerPosture(r, h), r);
}

TEST(VeskPosture, TypedReadingIsStrict) {
  using nlohmann::json;
  EXPECT_TRUE(PostureLine::read(json::parse(R"({"checks":[]})")));
  EXPECT_FALSE(PostureLine::read(json::parse(R"({"taken_at":1})")));
  // The same missing status that makes the tolerant reader drop one check makes this one reject
  // the document.
  EXPECT_FALSE(PostureLine::read(json::parse(R"({"checks":[{"check":"a"}]})")));
  EXPECT_FALSE(PostureLine::read(
      json::parse(R"({"checks":[{"check":"a","status":"ok","facts":{"n":1}}]})")));
  EXPECT_FALSE(PostureLine::read(json::parse(
      R"({"checks":[{"check":"a","status":"ok","recommendations":[{"id":"r","reversible":"no"}]}]})")));
  // Null counts as absent for optional members, so strictness applies only to values of the wrong
  // type.
  const auto line = PostureLine::read(json::parse(
      R"({"taken_at":null,"checks":[{"check":"a","status":"ok","ids":null,
          "recommendations":[{"id":"r","declined":{"reason":"x"}}]}]})"));
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ((*line->checks[0].recommendations)[0].declined->reason, "x");
}

TEST(VeskPosture, FixtureReport) {
  const auto line = Vesk::postureReport(test::advisory_fixture("posture.json"));
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->taken_at, 1765000100);
  EXPECT_EQ(line->checks.size(), 8u);  // the two checks without a name or status are dropped
}

}  // namespace
}  // namespace mox
