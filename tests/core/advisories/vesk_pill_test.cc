/*
 * Checks the short status text that sums up three vesk documents: the status, the watch findings
 * and the posture checks. Helpers build small documents in memory, the tests count the open to-dos
 * in them, and Vesk::pill then picks one state and an age measured against a fixed clock. The
 * tables pin the priority between the states and the fallback order for the age. A last test runs
 * the same path on fixture files.
 */
#include "core/advisories/vesk_pill.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "advisories_fixture.h"

namespace mox {
namespace {

using Vesk::Pill;

// The literal times in the JSON below are offsets from this value: 1765007170 is 30 seconds
// earlier and 1765003600 is one hour earlier. Changing it means recomputing them.
constexpr std::int64_t kNow = 1765007200;

// Members must start with a comma, as they follow the schema. If the document is rejected, the
// failure is recorded and an empty Status returned, so the calling test goes on.
Vesk::Status status_json(const std::string& members) {
  const auto s = Vesk::status(R"({"schema":"vesk.status/1")" + members + "}");
  EXPECT_TRUE(s.has_value()) << members;
  return s.value_or(Vesk::Status{});
}

// The cve is the same for each finding, so the counting test can only tell findings apart by key
// and name.
Vesk::Finding pill_finding(std::string key, std::string name, std::string applies,
                      std::optional<std::string> state, bool declined = false) {
  Vesk::Finding f;
  f.key = std::move(key);
  f.name = std::move(name);
  f.cve = "CVE-0";
  f.applies = std::move(applies);
  f.state = std::move(state);
  // An empty Declined is enough: its presence marks the finding as declined, not its contents.
  if (declined) f.declined = Vesk::Declined{};
  return f;
}

Vesk::Watch watch_of(std::vector<Vesk::Finding> findings, std::optional<std::string> status = {}) {
  Vesk::Watch w;
  w.schema = "vesk.watch/3";
  w.findings = std::move(findings);
  w.status = std::move(status);
  return w;
}

// Each flag adds one recommendation, declined when true. An empty vector adds no list at all,
// which differs from a list with nothing in it; the counting test builds that second form by hand.
Vesk::PostureCheck findings_check(std::vector<bool> declined, std::string status = "findings") {
  Vesk::PostureCheck c = test::check_of("c", std::move(status));
  if (declined.empty()) return c;
  c.recommendations.emplace();
  for (bool d : declined) {
    Vesk::Recommendation r = test::rec("r");
    if (d) r.declined = Vesk::Declined{};
    c.recommendations->push_back(r);
  }
  return c;
}

// Ages use the largest whole unit and round down, so 3599 seconds is 59M and 86399 is 23H.
// Negative ages, as from a time in the future, become 0S. Days are the largest unit: the maximum
// 64-bit value divided by 86400 gives 106751991167300 whole days.
TEST(VeskPill, Ages) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0S"},          {59, "59S"},     {60, "1M"},   {3599, "59M"}, {3600, "1H"},
      {86399, "23H"},     {86400, "1D"},   {-30, "0S"},  {172800, "2D"},
      {std::numeric_limits<std::int64_t>::min(), "0S"},
      {std::numeric_limits<std::int64_t>::max(), "106751991167300D"},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(Vesk::age(s), want) << s;
}

TEST(VeskPill, TextsOfEveryCase) {
  EXPECT_EQ(Pill::absent().text(), "VESK \u2014");
  EXPECT_EQ(Pill::stale("2H").text(), "VESK STALE \u00B7 2H");
  EXPECT_EQ(Pill::notDetermined("5M").text(), "VESK ? \u00B7 5M");
  EXPECT_EQ(Pill::toDo(3, "2H").text(), "VESK 3 TO DO \u00B7 2H");
  // The text prints the count and age it is given without checking them, so negative counts and a
  // question mark pass straight through.
  EXPECT_EQ(Pill::toDo(-2, "?").text(), "VESK -2 TO DO \u00B7 ?");
  EXPECT_EQ(Pill::clean("1D").text(), "VESK CLEAN \u00B7 1D");
}

TEST(VeskPill, ToDoCounts) {
  const Vesk::Watch w = watch_of({
      pill_finding("a1", "openssl", "measured", "action"),
      pill_finding("a2", "openssl", "measured", "action"),  // same name: once
      pill_finding("b", "curl", "measured", "action", true),  // declined
      pill_finding("c", "git", "version_range", "action"),    // inferred
      pill_finding("d", "zlib", "measured", std::nullopt),    // no state
      pill_finding("e", "xz", "measured", "Action"),          // case matters
      pill_finding("f", "sqlite", "measured", "action"),
  });
  // Only openssl, counted once for its two findings, and sqlite remain: 2.
  EXPECT_EQ(Vesk::toDo(w, std::nullopt), 2);

  struct Case {
    Vesk::PostureCheck check;
    std::int64_t want;
  };
  // A check with status "findings" counts as one to-do however many recommendations it has. It
  // drops out only when it has recommendations and each of them is declined; one open
  // recommendation keeps it.
  const Case cases[] = {
      {findings_check({}), 1},
      {findings_check({false, true}), 1},
      {findings_check({true, true}), 0},
      {findings_check({false}, "ok"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vesk::toDo(std::nullopt, Vesk::PostureLine{std::nullopt, {c.check}}), c.want);
  }
  Vesk::PostureCheck empty_list = test::check_of("c", "findings");
  empty_list.recommendations.emplace();
  // Two from the watch, one for the check with an empty list and one for the check with no list
  // make 4. An empty list must not pass as "each one declined".
  EXPECT_EQ(Vesk::toDo(w, Vesk::PostureLine{std::nullopt, {empty_list, findings_check({})}}), 4);
  EXPECT_EQ(Vesk::toDo(std::nullopt, std::nullopt), 0);
}

TEST(VeskPill, DecidesInOrder) {
  const Vesk::PostureLine clean_posture{kNow - 7200, {}};
  // The three checks share one name and still count as 3, so posture checks are not merged by name
  // as watch findings are.
  const Vesk::PostureLine three_to_do{
      kNow - 7200, {findings_check({}), findings_check({false}), findings_check({})}};
  const Vesk::Watch quiet = watch_of({});
  const Vesk::Watch partial = watch_of({}, "partial");
  const Vesk::Status bare = status_json("");
  const std::string stale_posture = R"(,"timers":{"posture":{"state":"stale"}})";
  struct Case {
    const char* name;
    std::optional<Vesk::Status> status;
    std::optional<Vesk::Watch> watch;
    std::optional<Vesk::PostureLine> posture;
    std::string text;
  };
  // A missing status beats everything, then a stale timer hides the to-dos, then to-dos win over
  // an incomplete watch. Only after that does a missing or incomplete document give the question
  // mark, and CLEAN is what remains. Posture times lie 7200 seconds before the clock, hence 2H.
  const Case cases[] = {
      {"no status", std::nullopt, quiet, three_to_do, "VESK \u2014"},
      {"stale posture timer", status_json(stale_posture), quiet, three_to_do,
       "VESK STALE \u00B7 2H"},
      {"stale fleet timer", status_json(R"(,"timers":{"fleet":{"state":"stale"}})"), quiet,
       clean_posture, "VESK STALE \u00B7 2H"},
      {"fresh posture hides the fleet",
       status_json(R"(,"timers":{"posture":{"state":"ok"},"fleet":{"state":"stale"}})"), quiet,
       clean_posture, "VESK CLEAN \u00B7 2H"},
      {"stale advisories timer", status_json(R"(,"timers":{"advisories":{"state":"stale"}})"),
       quiet, clean_posture, "VESK STALE \u00B7 2H"},
      {"Stale is not stale", status_json(R"(,"timers":{"posture":{"state":"Stale"}})"), quiet,
       clean_posture, "VESK CLEAN \u00B7 2H"},
      {"partial watch with to-dos", bare, partial, three_to_do, "VESK 3 TO DO \u00B7 2H"},
      {"no posture", bare, quiet, std::nullopt, "VESK ? \u00B7 ?"},
      {"no watch", bare, std::nullopt, clean_posture, "VESK ? \u00B7 2H"},
      {"partial watch", bare, partial, clean_posture, "VESK ? \u00B7 2H"},
      {"not determined watch", bare, watch_of({}, "not_determined"), clean_posture,
       "VESK ? \u00B7 2H"},
      {"clean", bare, quiet, clean_posture, "VESK CLEAN \u00B7 2H"},
      {"no time anywhere", bare, quiet, Vesk::PostureLine{}, "VESK CLEAN \u00B7 ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Vesk::pill(c.status, c.watch, c.posture, kNow).text(), c.text) << c.name;
  }
  // Compares the pill itself, so the state, count and age must match and not just the rendered
  // text.
  EXPECT_EQ(Vesk::pill(bare, partial, three_to_do, kNow), Pill::toDo(3, "2H"));
}

TEST(VeskPill, AgeSource) {
  const Vesk::PostureLine posture{kNow - 120, {}};
  const Vesk::Watch w = watch_of({});
  // The status document's posture time comes first, then the posture run, then its watch time;
  // the watch document's own time is never used.
  EXPECT_EQ(Vesk::pill(status_json(R"(,"posture":{"taken_at":1765007170},"watch":{"taken_at":0})"),
                       w, posture, kNow)
                .age,
            "30S");
  // A posture object without a time must fall through to the posture run, 120 seconds old.
  EXPECT_EQ(Vesk::pill(status_json(R"(,"posture":{},"watch":{"taken_at":0})"), w, posture, kNow).age,
            "2M");
  EXPECT_EQ(Vesk::pill(status_json(R"(,"watch":{"taken_at":1765003600})"), w,
                       Vesk::PostureLine{}, kNow)
                .age,
            "1H");
  Vesk::Watch timed = w;
  timed.taken_at = kNow;
  // With no time in the status or the posture run, the age stays unknown although the watch
  // document has one.
  EXPECT_EQ(Vesk::pill(status_json(""), timed, Vesk::PostureLine{}, kNow).age, "?");
  // Absurd times never overflow: a time point far in the past saturates.
  EXPECT_EQ(Vesk::pill(status_json(R"(,"posture":{"taken_at":-9223372036854775808})"), w,
                       posture, std::numeric_limits<std::int64_t>::max())
                .age,
            "106751991167300D");
}

TEST(VeskPill, FixtureDocuments) {
  const auto status = Vesk::status(test::advisory_fixture("status.json"));
  const auto watch = Vesk::watch(test::advisory_fixture("watch.json"));
  const auto posture = Vesk::postureReport(test::advisory_fixture("posture.json"));
  // openssl and sqlite, plus firewall, sudo and launchd.
  EXPECT_EQ(Vesk::pill(status, watch, posture, 1765000100 + 7300).text(),
            "VESK 5 TO DO \u00B7 2H");
}

}  // namespace
}  // namespace mox
