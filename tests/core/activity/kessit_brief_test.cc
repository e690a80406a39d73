/*
 * Checks how a JSON document becomes a KessitBrief. The parser is strict about the frame and
 * lenient inside it: without valid JSON, a brief object and a text for project there is no result,
 * while other members fall back to their defaults when missing or of the wrong type. List entries
 * are filtered one by one, unless the list holds something that is not an object. The tests
 * compare whole values, so a field that changes by accident shows up too.
 */
#include "core/activity/kessit_brief.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using File = KessitBrief::File;
using Slow = KessitBrief::Slow;
using Caveat = KessitBrief::Caveat;

TEST(KessitBrief, ProjectAloneTakesEveryDefault) {
  const auto brief = KessitBrief::parse(R"({"brief":{"project":"web"}})");
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->project, "web");
  EXPECT_EQ(brief->diagnosis, "\u2014");
  EXPECT_EQ(brief->diagnosisDetail, "");
  EXPECT_EQ(brief->sessions, 0);
  EXPECT_EQ(brief->workingSetTotal, 0);
  EXPECT_EQ(brief->trapsTotal, 0);
  EXPECT_TRUE(brief->workingSet.empty());
  EXPECT_TRUE(brief->slow.empty());
  EXPECT_TRUE(brief->warnings.empty());
  EXPECT_EQ(KessitBrief::parse(R"({"brief":{"project":""}})")->project, "") << "empty is a text";
}

TEST(KessitBrief, FullDocument) {
  // The version and the extra member are ignored. The raw string keeps the backslash in src\/db,
  // so the JSON parser is what turns it into a plain slash.
  const auto brief = KessitBrief::parse(R"({
    "version": 3,
    "brief": {
      "project": "api",
      "diagnosis": {"code": "thin-tests", "detail": "few tests touch src\/db", "extra": 1},
      "baseline": {"sessions": 14},
      "working_set": [{"path": "src/a.ts", "coverage_pct": 81.5},
                      {"coverage_pct": 80},
                      {"path": "src/b.ts", "coverage_pct": 80},
                      {"path": "src/c.ts", "coverage_pct": "90"},
                      {"path": 5}],
      "working_set_total": 12,
      "traps_total": 2.0,
      "slow_commands": [{"command": "npm test", "median_duration_ms": 9000, "occurrences": 4},
                        {"median_duration_ms": 1},
                        {"command": "tsc", "median_duration_ms": 1.5, "occurrences": true}],
      "caveats": [{"severity": "info", "code": "i1"},
                  {"severity": "warning", "code": "w1"},
                  {"severity": "warning", "detail": "no code"},
                  {"severity": "Warning", "code": "w2"},
                  {"code": "w3"},
                  {"severity": "warning", "code": "w4", "detail": "flaky"}]
    }})");
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->project, "api");
  EXPECT_EQ(brief->diagnosis, "thin-tests");
  EXPECT_EQ(brief->diagnosisDetail, "few tests touch src/db");
  EXPECT_EQ(brief->sessions, 14);
  // A file needs a text path, which drops two of the five entries. Coverage given as text does not
  // drop the file but counts as 0.
  EXPECT_EQ(brief->workingSet,
            (std::vector<File>{{"src/a.ts", 81.5}, {"src/b.ts", 80.0}, {"src/c.ts", 0.0}}));
  // The total comes from the document and is not a count of the entries kept: 12 against 3.
  EXPECT_EQ(brief->workingSetTotal, 12);
  EXPECT_EQ(brief->trapsTotal, 2);
  // A fractional duration is not cut to 1 but treated as missing, so it gives 0, and true is no
  // number.
  EXPECT_EQ(brief->slow, (std::vector<Slow>{{"npm test", 9000, 4}, {"tsc", 0, 0}}));
  // A caveat needs a code and the severity in exact lower case, which rules out w2 and w3.
  EXPECT_EQ(brief->warnings, (std::vector<Caveat>{{"w1", ""}, {"w4", "flaky"}}));
}

TEST(KessitBrief, ValuesOfTheWrongTypeTakeTheirDefaults) {
  struct Case {
    const char* brief;  // the members of "brief" besides "project"
    KessitBrief want;
  };
  // Starts from the defaults with the project set, so a case names just the fields that should
  // differ.
  auto with = [](auto set) {
    KessitBrief b;
    b.project = "p";
    set(b);
    return b;
  };
  // One element that is not an object empties the whole list, so the valid "a" beside "b" is lost
  // as well. The last integer accepted is 9223372036854775807; one more falls back to the default.
  const Case cases[] = {
      {R"("working_set_total": 12.5)", with([](KessitBrief&) {})},
      {R"("working_set_total": 12)", with([](KessitBrief& b) { b.workingSetTotal = 12; })},
      {R"("working_set_total": true)", with([](KessitBrief&) {})},
      // Beyond 64 bits is no integer: missing, so the default.
      {R"("traps_total": 1e300)", with([](KessitBrief&) {})},
      {R"("traps_total": -1e300)", with([](KessitBrief&) {})},
      {R"("traps_total": 9223372036854775808)", with([](KessitBrief&) {})},
      {R"("traps_total": 9223372036854775807)", with([](KessitBrief& b) { b.trapsTotal = INT64_MAX; })},
      {R"("working_set": [{"path": "a"}, "b"])", with([](KessitBrief&) {})},
      {R"("working_set": {"path": "a"})", with([](KessitBrief&) {})},
      {R"("caveats": [{"severity": "warning", "code": "w"}, null])", with([](KessitBrief&) {})},
      {R"("diagnosis": "bad", "baseline": [1])", with([](KessitBrief&) {})},
      {R"("diagnosis": {"code": 3, "detail": null}, "baseline": {"sessions": "4"})",
       with([](KessitBrief&) {})},
      {R"("working_set": [{"path": "a", "coverage_pct": false}])",
       with([](KessitBrief& b) { b.workingSet = {{"a", 0}}; })},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string(R"({"brief":{"project":"p",)") + c.brief + "}}";
    EXPECT_EQ(KessitBrief::parse(doc), c.want) << c.brief;
  }
}

TEST(KessitBrief, Refused) {
  // The last two fail before any member is looked at: one lacks its final brace, the other is not
  // UTF-8.
  const char* refused[] = {
      "",
      "not json",
      "[]",
      "{}",
      R"({"other": {"project": "p"}})",
      R"({"brief": "p"})",
      R"({"brief": {}})",
      R"({"brief": {"project": 5}})",
      R"({"brief": {"project": null}})",
      R"({"brief": {"project": "p"})",
      "\xff",
  };
  for (const char* doc : refused) EXPECT_EQ(KessitBrief::parse(doc), std::nullopt) << doc;
}

}  // namespace
}  // namespace mox
