/*
 * Checks the usage model of one machine: windows of use against a limit, rows of windows per
 * vendor, and a snapshot of rows. Percentages and levels are derived from the window numbers and
 * passed upwards, the worst level winning, and the same values feed both the printed lines and the
 * JSON. Reading that JSON back is strict about required keys and lenient about optional ones. The
 * tests go from levels and single windows through rows to whole snapshots.
 */
#include "core/vendors/usage_watch.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json_fields.h"
#include "vendor_times.h"

namespace mox {
namespace {

using UsageWatch::Level;
using UsageWatch::Row;
using UsageWatch::Snapshot;
using UsageWatch::Window;
using nlohmann::json;

using namespace test_times;

TEST(UsageWatchLevel, WordsAndExitCodes) {
  EXPECT_EQ(UsageWatch::levelFromRaw("near"), Level::near);
  EXPECT_EQ(UsageWatch::rawValue(Level::out), "out");
  EXPECT_FALSE(UsageWatch::levelFromRaw("OUT"));
  EXPECT_EQ(UsageWatch::exitCode(Level::ok), 0);
  EXPECT_EQ(UsageWatch::exitCode(Level::near), 10);
  EXPECT_EQ(UsageWatch::exitCode(Level::out), 11);
  // The levels must stay in this order, as the worst one in a row or snapshot is the one it
  // reports.
  EXPECT_LT(Level::ok, Level::near);
  EXPECT_LT(Level::near, Level::out);
}

TEST(UsageWatchWindow, PercentLevelAndText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The percentage is rounded to one decimal first, and the level is taken from that: 79.95
  // becomes 80.0 and is near, 99.96 becomes 100.0 and is out. The text rounds the rounded value
  // again, so 1249 of 10000 goes from 12.49 to 12.5 to 13%. A limit that is absent, zero, negative
  // or not a number gives no percentage and level ok, and the amount is then shown cut towards
  // zero: 12.9 as 12, -2.5 as -2.
  struct Case {
    double used;
    std::optional<double> limit;
    std::optional<double> percent;
    Level level;
    const char* text;
  } cases[] = {
      {4, 5, 80.0, Level::near, "5h 80%"},
      {99.96, 100, 100.0, Level::out, "5h 100%"},
      {3, 8, 37.5, Level::ok, "5h 38%"},
      {1249, 10000, 12.5, Level::ok, "5h 13%"},
      {150, 100, 150.0, Level::out, "5h 150%"},
      {79.95, 100, 80.0, Level::near, "5h 80%"},
      {12.9, 0, std::nullopt, Level::ok, "5h 12 msgs"},
      {12.9, -3, std::nullopt, Level::ok, "5h 12 msgs"},
      {12.9, nan, std::nullopt, Level::ok, "5h 12 msgs"},
      {-2.5, std::nullopt, std::nullopt, Level::ok, "5h -2 msgs"},
      // Numbers from another machine's file are clamped when shown, never overflowed.
      {1e300, std::nullopt, std::nullopt, Level::ok, "5h 9223372036854775807 msgs"},
      {1e300, 1, std::round(1e303) / 10, Level::out, "5h 9223372036854775807%"},
  };
  for (const auto& c : cases) {
    const Window w{"5h", c.used, c.limit, "msgs", std::nullopt, true};
    EXPECT_EQ(w.percent(), c.percent) << c.used;
    EXPECT_EQ(w.level(), c.level) << c.used;
    EXPECT_EQ(UsageWatch::line(Row{"x", true, std::nullopt, {w}}), std::string("  X: ") + c.text);
  }
  const Window none{"5h", 1, std::nullopt, "msgs"};
  // The keys are present with null, not left out.
  EXPECT_TRUE(none.json()["percent"].is_null());
  EXPECT_TRUE(none.json()["limit"].is_null());
}

TEST(UsageWatchRow, LinesOfMeasuredAndUnmeasuredRows) {
  const Window week{"week", 40, 100, "%", at("2025-03-06T00:00:00Z"), false};
  const Window day{"day", 9, 10, "%", std::nullopt, true};
  Row r{"claude", true, std::nullopt, {week, day}, "max plan"};
  // The worst window counts: week is at 40%, but day has used 9 of 10, which is 90% and near.
  EXPECT_EQ(r.level(), Level::near);
  EXPECT_EQ(UsageWatch::line(r),
            "  CLAUDE: week 40% (resets 2025-03-06T00:00:00Z) \u00b7 day 90% \u2014 max plan");
  EXPECT_EQ(UsageWatch::line(r, std::string("mac-mini")),
            "  CLAUDE \u00b7 mac-mini: week 40% (resets 2025-03-06T00:00:00Z) \u00b7 day 90% "
            "\u2014 max plan");
  // Measured without windows is a valid state of its own, with level ok, and is worded differently
  // from an unmeasured row.
  EXPECT_EQ(UsageWatch::line(Row{"grok", true}), "  GROK: measured, no windows");
  EXPECT_EQ((Row{"grok", true}.level()), Level::ok);
  // An unmeasured row shows its reason only, whatever windows or note it has.
  r.measured = false;
  // With no reason set, a general wording takes its place.
  EXPECT_EQ(UsageWatch::line(r), "  CLAUDE: unmeasured \u2014 no reading");
  r.reason = "not signed in";
  EXPECT_EQ(UsageWatch::line(r), "  CLAUDE: unmeasured \u2014 not signed in");
}

TEST(UsageWatchSnapshot, HumanText) {
  // Without rows only the title remains, and no line break follows it.
  EXPECT_EQ(UsageWatch::human(Snapshot{"mac-mini", "macOS 15", kNow, {}}), "AI USAGE \u00b7 MAC-MINI");
  const Snapshot s{"mac-mini", "macOS 15", kNow,
                   {Row{"codex", true, std::nullopt, {Window{"5h", 1, 2, "%"}}},
                    Row{"agy", false, "no agy"}}};
  EXPECT_EQ(s.level(), Level::ok);
  EXPECT_EQ(UsageWatch::human(s),
            "AI USAGE \u00b7 MAC-MINI\n  CODEX: 5h 50%\n  AGY: unmeasured \u2014 no agy");
}

TEST(UsageWatchSnapshot, JsonRoundTripAndKeys) {
  const Snapshot s{"mac-mini",
                   "macOS 15.3",
                   kNow,
                   {Row{"claude", true, std::nullopt,
                        {Window{"5h", 85, 100, "%", at("2025-03-04T09:00:00Z"), true},
                         Window{"credits", 12.5, std::nullopt, "usd"}},
                        "a/b note", "acct-baa6b56f143f"},
                    Row{"agy", false, "not installed"}}};
  const json j = s.json();
  EXPECT_EQ(j["schema"], "mox.usage/1");
  EXPECT_EQ(j["at"], "2025-03-04T05:06:07Z");
  EXPECT_EQ(j["level"], "near");
  EXPECT_EQ(j["providers"][0]["level"], "near");
  EXPECT_EQ(j["providers"][0]["windows"][0]["percent"], 85.0);
  EXPECT_TRUE(j["providers"][1]["account"].is_null());
  // The levels and percentages in the JSON are derived values, so equality here means that the
  // stored fields, absent ones included, survive the trip.
  EXPECT_EQ(Snapshot::fromJson(j), s);
}

TEST(UsageWatchSnapshot, ReadingIsTolerantButStrictOnRequiredKeys) {
  // A window with only the required keys.
  const auto w = Window::fromJson(json{{"name", "5h"}, {"used", 3}, {"unit", "%"}});
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (Window{"5h", 3, std::nullopt, "%", std::nullopt, false}));
  // A boolean is not taken as a number, and a missing unit refuses the window.
  EXPECT_FALSE(Window::fromJson(json{{"name", "5h"}, {"used", true}, {"unit", "%"}}));
  EXPECT_FALSE(Window::fromJson(json{{"name", "5h"}, {"used", 3}}));
  // Wrongly typed optional keys read as absent.
  const auto loose = Window::fromJson(json{{"name", "5h"}, {"used", 3}, {"unit", "%"},
                                          {"limit", "10"}, {"resets_at", 5}, {"active", 1}});
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->limit);
  EXPECT_FALSE(loose->resetsAt);
  EXPECT_FALSE(loose->active);

  const json good = {{"name", "5h"}, {"used", 1}, {"unit", "%"}};
  // An object that is not a valid window is dropped alone, leaving one of two. An element that is
  // no object at all, like the 3 below, empties the whole list, though the row is still read.
  const auto row = Row::fromJson(json{{"provider", "codex"}, {"measured", true},
                                      {"windows", json::array({good, json{{"name", 1}}})}});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->windows.size(), 1u);
  const auto mixed = Row::fromJson(
      json{{"provider", "codex"}, {"measured", true}, {"windows", json::array({good, 3})}});
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(mixed->windows.empty());
  // measured has to be a real boolean; 1 refuses the row.
  EXPECT_FALSE(Row::fromJson(json{{"provider", "codex"}, {"measured", 1}}));

  // These three keys are the least a snapshot needs. A missing os reads as "?" and missing
  // providers as no rows.
  json snap = {{"schema", "mox.usage/1"}, {"machine", "m"}, {"at", "2025-03-04T05:06:07Z"}};
  const auto s = Snapshot::fromJson(snap);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->os, "?");
  EXPECT_TRUE(s->rows.empty());
  for (const char* bad : {"mox.usage/2", "mox.auth/1", ""}) {
    json other = snap;
    other["schema"] = bad;
    EXPECT_FALSE(Snapshot::fromJson(other)) << bad;
  }
  // Times need whole seconds and a zone: a fraction, a bare date or a missing zone refuses the
  // snapshot.
  for (const char* t : {"2025-03-04T05:06:07.5Z", "2025-03-04", "2025-03-04T05:06:07"}) {
    json other = snap;
    other["at"] = t;
    EXPECT_FALSE(Snapshot::fromJson(other)) << t;
  }
  json offset = snap;
  // 07:06:07 at two hours ahead of UTC is 05:06:07Z, the same instant as kNow.
  offset["at"] = "2025-03-04T07:06:07+02:00";
  ASSERT_TRUE(Snapshot::fromJson(offset));
  EXPECT_EQ(Snapshot::fromJson(offset)->at, kNow);
  json noMachine = snap;
  noMachine.erase("machine");
  EXPECT_FALSE(Snapshot::fromJson(noMachine));
}

}  // namespace
}  // namespace mox
