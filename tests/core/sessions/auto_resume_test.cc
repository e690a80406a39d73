/*
 * Runs AutoResume::decide on hand-built ledger entries, holder rows and tab lists, and checks
 * which sessions are to be resumed after a restart and in what order. The answer is AlreadyHandled
 * when the kept record is of the same boot, Wait when something needed is not known yet, or a
 * Claim with the record to keep. That record names the sessions to resume and those left, with
 * reasons. Through write and read it reaches the next run, where it stops the same boot from being
 * claimed again.
 */
#include "core/sessions/auto_resume.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox::auto_resume_test {
namespace {

using namespace AutoResume;
using Entry = SessionLedger::Entry;
using HolderRecovery::Lost;
using HolderRecovery::Row;
using Ids = std::vector<std::string>;

constexpr double kBoot = 1714000000;
constexpr double kNow = kBoot + 95.5;
// The record of an earlier boot. Most tests need one, because without any record the decision is a
// first run and the lists are not looked at.
const Record kYesterday(kBoot - 86400, kBoot - 86000, "nothing_lost");

// A session of the ledger lost in a restart at `lost` (absent: it went another way).
Entry lost_entry(const std::string& id, std::int64_t pid, double firstSeen,
                 std::optional<double> lost = kBoot) {
  // The id also gives the folder and the name, so the titles expected in a record's left list can
  // be told from the id.
  Entry e;
  e.sessionId = id;
  e.cwd = "/src/" + id;
  e.name = "NAME " + id;
  e.pid = pid;
  e.firstSeen = firstSeen;
  e.lastSeen = kBoot - 100;
  e.goneAt = kBoot - 100;
  e.lostInRestart = lost;
  return e;
}

// By default a lane lost 30 s before the boot that no ledger session is tied to.
Row lane_row(const std::string& id, bool resumable, double lostAt = kBoot - 30,
             std::optional<std::string> session = {}) {
  Row r;
  r.id = id;
  r.cwd = "/src/lane-" + id;
  r.lane = "agent";
  r.lost = Lost::restart;
  r.lostAt = lostAt;
  r.resumable = resumable;
  r.agentSessionId = std::move(session);
  return r;
}

// Every session usable, counting the calls.
struct AllUsable {
  // A pointer, so that calls on a copy of this object still land in the test's own list.
  Ids* asked;
  std::optional<std::string> operator()(const Entry& e) const {
    asked->push_back(e.sessionId);
    // No value means that nothing stands in the way; a string would be the reason for leaving the
    // session.
    return std::nullopt;
  }
};

Record claimed(const Decision& d) {
  EXPECT_TRUE(std::holds_alternative<Claim>(d));
  // The EXPECT above does not stop the test, so an empty record is returned where std::get would
  // throw.
  return std::holds_alternative<Claim>(d) ? std::get<Claim>(d).record : Record();
}

TEST(AutoResume, OncePerBootInTabOrderWithReasons) {
  // Listed out of the expected order. The last four are in neither result list: one ended cleanly,
  // one was dismissed, one was lost 61 s from the boot and so in another restart, and one has no
  // restart at all.
  const std::vector<Entry> entries = {
      lost_entry("s-tab-1", 300, kBoot - 5000, kBoot + 2),
      lost_entry("s-tab-0", 100, kBoot - 4000, kBoot - 60),  // 60 s from the boot: this restart
      lost_entry("s-no-tab", 999, kBoot - 9000),
      lost_entry("s-unusable", 101, kBoot - 100),
      lost_entry("s-row-reason", 102, kBoot - 100),
      lost_entry("s-row-silent", 103, kBoot - 100),
      lost_entry("s-row-dismissed", 104, kBoot - 100),
      [] { Entry e = lost_entry("s-ended", 105, 0); e.endedCleanly = true; return e; }(),
      [] { Entry e = lost_entry("s-dismissed", 106, 0); e.dismissed = true; return e; }(),
      lost_entry("s-other-restart", 107, 0, kBoot - 61),
      lost_entry("s-crashed", 108, 0, std::nullopt),
  };
  // A row without a session stands for itself as "hold:<id>". Those with a raw lane, a crash, a
  // dismissal or a loss before the previous record's boot drop out. A row tied to a ledger session
  // is not listed on its own but can settle that session: r1 and r2 leave theirs, r3 drops its
  // session altogether.
  std::vector<Row> rows = {
      lane_row("ab12", true),
      [] { Row r = lane_row("ef56", false); r.cwd = "/src/web.qiv-12x/"; r.reason = "no transcript"; return r; }(),
      [] { Row r = lane_row("cd34", true); r.lane = "raw"; return r; }(),
      [] { Row r = lane_row("c0ff", true); r.lost = Lost::crash; return r; }(),
      [] { Row r = lane_row("9999", true); r.dismissed = true; return r; }(),
      lane_row("old0", true, kYesterday.boot - 1),
      lane_row("ledg", true, kBoot - 30, "s-other-restart"),  // the ledger knows its session
      lane_row("99aa", true, kBoot - 10),
      [] { Row r = lane_row("r1", false, kBoot, "s-row-reason"); r.reason = "the session file is gone"; return r; }(),
      lane_row("r2", false, kBoot, "s-row-silent"),
      [] { Row r = lane_row("r3", true, kBoot, "s-row-dismissed"); r.dismissed = true; return r; }(),
      [] { Row r = lane_row("r4", false, kBoot, "s-tab-1"); r.crew = ""; r.lane = "raw"; return r; }(),
  };
  // Changes the r4 row, which must therefore stay last in the list.
  rows.back().resumable = true;  // s-tab-1's row lets it resume
  // Pid 100 stands twice and counts once, at its first place. "zz" matches no row and has no
  // effect.
  const Tabs tabs{{100, 300, 100}, {"zz", "ab12"}};

  Ids asked;
  const Usable usable = [&](const Entry& e) -> std::optional<std::string> {
    asked.push_back(e.sessionId);
    if (e.sessionId == "s-unusable") return "its folder is gone";
    return std::nullopt;
  };
  const Record record =
      claimed(decide(kBoot, kYesterday, true, entries, rows, tabs, kNow, usable));

  EXPECT_EQ(record.schema, "mox.auto-resume/1");
  EXPECT_EQ(record.boot, kBoot);
  EXPECT_EQ(record.at, kNow);
  EXPECT_EQ(record.outcome, "resume");
  // Tabs by pid first, then the holder lane's tab, then sessions without a tab, oldest first.
  EXPECT_EQ(record.resumed, (Ids{"s-tab-0", "s-tab-1", "hold:ab12", "s-no-tab", "hold:99aa"}));
  // Sessions come first, by id, then lanes. The row without a reason of its own gets a standard
  // text. A lane's title is made from its last folder, with the closing slash ignored:
  // "web.qiv-12x" gives "WEB · INTENT 12".
  EXPECT_EQ(record.left, (std::vector<Record::Left>{
                             {"s-row-reason", "NAME s-row-reason", "the session file is gone"},
                             {"s-row-silent", "NAME s-row-silent", "the holder can't resume it"},
                             {"s-unusable", "NAME s-unusable", "its folder is gone"},
                             {"hold:ef56", "WEB \u00B7 INTENT 12", "no transcript"},
                         }));
  // Asked once each, in ascending id order, and never about sessions the rules already settle.
  EXPECT_EQ(asked, (Ids{"s-no-tab", "s-tab-0", "s-tab-1", "s-unusable"}));

  // The record kept, read back equal, and the same boot is then handled.
  const std::optional<Record> kept = read(write(record));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, record);
  // Emptied so that the check at the end covers the repeated decisions only.
  asked.clear();
  EXPECT_EQ(decide(kBoot, kept, true, entries, rows, tabs, kNow + 300, usable), Decision(AlreadyHandled{}));
  // The boot time may differ a little between runs; 0.75 s is still the same boot.
  EXPECT_EQ(decide(kBoot + 0.75, kept, true, entries, rows, tabs, kNow + 300, usable),
            Decision(AlreadyHandled{}));
  EXPECT_TRUE(asked.empty());
}

TEST(AutoResume, SameBootWithinSixtySeconds) {
  const std::vector<Entry> entries = {lost_entry("s", 1, 0)};
  const std::vector<Row> rows;
  Ids asked;
  // The limit of 60 s is inclusive and holds in both directions: 60 is the same boot, 60.5 is not.
  // A NaN is near no boot, so it never counts as handled.
  const std::pair<double, bool> cases[] = {
      {kBoot - 59.5, true}, {kBoot + 60, true}, {kBoot - 60, true}, {kBoot + 60.5, false},
      {kBoot - 60.5, false}, {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& [previous, handled] : cases) {
    const Decision d = decide(kBoot, Record(previous, previous, "resume"), true, entries, rows, {}, kNow,
                              AllUsable{&asked});
    // Prints the distance from the boot in plain decimals when a case fails.
    EXPECT_EQ(std::holds_alternative<AlreadyHandled>(d), handled) << std::fixed << previous - kBoot;
  }
}

TEST(AutoResume, FirstRunOffAndWait) {
  const std::vector<Entry> entries = {lost_entry("s", 1, 0)};
  const std::vector<Row> rows = {lane_row("ab12", true)};
  Ids asked;
  const AllUsable usable{&asked};
  // The first run resumes nothing, whatever the ledger holds and even without rows.
  EXPECT_EQ(decide(kBoot, std::nullopt, true, entries, std::nullopt, {}, kNow, usable),
            Decision(Claim{Record(kBoot, kNow, "first_run")}));
  // Being switched off goes before the first run: with no record either, the outcome is "off".
  EXPECT_EQ(decide(kBoot, std::nullopt, false, entries, rows, {}, kNow, usable),
            Decision(Claim{Record(kBoot, kNow, "off")}));
  EXPECT_EQ(decide(kBoot, kYesterday, false, entries, std::nullopt, {}, kNow, usable),
            Decision(Claim{Record(kBoot, kNow, "off")}));
  // Switched on and with an earlier record, the decision needs the rows. An absent list means not
  // known yet, and Wait carries no record, so the boot stays unclaimed for a later call.
  EXPECT_EQ(decide(kBoot, kYesterday, true, entries, std::nullopt, {}, kNow, usable), Decision(Wait{}));
  // A boot time that is no number is no boot to claim.
  EXPECT_EQ(decide(std::numeric_limits<double>::quiet_NaN(), std::nullopt, true, entries, rows, {}, kNow, usable),
            Decision(Wait{}));
  // None of these decisions depends on a single session, so no session is checked.
  EXPECT_TRUE(asked.empty());
}

TEST(AutoResume, OutcomeWhenNothingOrOnlyUnresumableWasLost) {
  Ids asked;
  // An empty list of rows is an answer, unlike the absent one that makes decide wait.
  EXPECT_EQ(decide(kBoot, kYesterday, true, {}, std::vector<Row>{}, {}, kNow, AllUsable{&asked}),
            Decision(Claim{Record(kBoot, kNow, "nothing_lost")}));
  const Record only_left = claimed(
      decide(kBoot, kYesterday, true, {}, std::vector<Row>{lane_row("ab12", false)}, {}, kNow, AllUsable{&asked}));
  // Something was lost, so the outcome is "resume" even though nothing can be resumed.
  EXPECT_EQ(only_left.outcome, "resume");
  EXPECT_TRUE(only_left.resumed.empty());
  EXPECT_EQ(only_left.left, (std::vector<Record::Left>{{"hold:ab12", "LANE-AB12", "the holder can't resume it"}}));
}

TEST(AutoResume, TiesAndRepeatedTabs) {
  const std::vector<Entry> entries = {
      lost_entry("b", 7, 100), lost_entry("a", 8, 100), lost_entry("c", 9, 50),
      lost_entry("d", 5, 100), lost_entry("nan", 6, std::numeric_limits<double>::quiet_NaN()),
  };
  Ids asked;
  // pid 5 stands twice: its first place counts.
  const Tabs tabs{{5, 42, 5}, {}};
  const Record record =
      claimed(decide(kBoot, kYesterday, true, entries, std::vector<Row>{}, tabs, kNow, AllUsable{&asked}));
  // "d" has the first tab. The others have none and go by first seen: "c" at 50, then "a" and "b",
  // equal at 100 and so ordered by id. The NaN time goes last, since it cannot be compared with
  // the rest.
  EXPECT_EQ(record.resumed, (Ids{"d", "c", "a", "b", "nan"}));
}

TEST(AutoResume, NoSessionIsNamedTwice) {
  // A caller's list may repeat an entry, and a ledger may hold a holder lane under "hold:<id>".
  const std::vector<Entry> entries = {lost_entry("s", 1, 10), lost_entry("s", 2, 20),
                                      lost_entry("hold:ab12", 3, 30), lost_entry("u", 4, 40),
                                      lost_entry("u", 4, 40)};
  // "ab12" is here twice and in the ledger as "hold:ab12", three mentions of one lane that must
  // give one name.
  const std::vector<Row> rows = {lane_row("ab12", true), lane_row("ab12", true), lane_row("cd", false),
                                 lane_row("cd", false)};
  Ids asked;
  const Usable usable = [&](const Entry& e) -> std::optional<std::string> {
    asked.push_back(e.sessionId);
    if (e.sessionId == "u") return "gone";
    return std::nullopt;
  };
  const Record record = claimed(decide(kBoot, kYesterday, true, entries, rows, {}, kNow, usable));
  EXPECT_EQ(record.resumed, (Ids{"s", "hold:ab12"}));
  EXPECT_EQ(record.left, (std::vector<Record::Left>{{"u", "NAME u", "gone"}, {"hold:cd", "LANE-CD", "the holder can't resume it"}}));
  // Repeated entries are asked about once, and the ledger's "hold:ab12" is asked about like any
  // session.
  EXPECT_EQ(asked, (Ids{"hold:ab12", "s", "u"}));
}

TEST(AutoResume, RecordReading) {
  const Record full(kBoot, kNow, "resume", {"a", "hold:b/c"}, {{"x", "X", "why"}});
  const std::string text = write(full);
  // The writer puts a backslash before a slash, which JSON allows, and reading removes it again.
  EXPECT_NE(text.find("hold:b\\/c"), std::string::npos) << text;
  EXPECT_EQ(read(text), full);

  // The schema's value is not compared and extra keys are accepted, but each field must be present
  // with its type: a boot of "1" or true is no number, and a left item needs more than id and
  // name. Text cut short or empty gives no record.
  const std::pair<const char*, bool> cases[] = {
      {R"({"schema":"other","boot":1,"at":2,"outcome":"off","resumed":[],"left":[],"extra":1})", true},
      {R"({"schema":"mox.auto-resume/1","boot":1,"at":2,"outcome":"off","resumed":[]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":"1","at":2,"outcome":"off","resumed":[],"left":[]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":true,"at":2,"outcome":"off","resumed":[],"left":[]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":1,"at":2,"outcome":"off","resumed":[1],"left":[]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":1,"at":2,"outcome":"off","resumed":[],"left":[{"id":"a","name":"b"}]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":1,"at":2,"outcome":"off","resumed":[],"left":["a"]})", false},
      {R"({"boot":1,"at":2,"outcome":"off","resumed":[],"left":[]})", false},
      {R"({"schema":"mox.auto-resume/1","boot":1,"at":2,"outcome":"off","resumed":[],"left":[])", false},
      {"", false},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(read(text).has_value(), readable) << text;
}

}  // namespace
}  // namespace mox::auto_resume_test
