#include "core/sessions/session_ledger.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Entry = SessionLedger::Entry;
using Live = SessionLedger::Live;

constexpr double kT0 = 1714000000.0;

Live live(const std::string& id, std::int64_t pid = 100, std::optional<std::string> title = {},
          bool held = false, bool oneShot = false) {
  return Live{id, "/src/" + id, "NAME " + id, std::move(title), pid, held, oneShot};
}

std::vector<std::string> sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(SessionLedgerUpdate, ANewSessionIsLiveFromNow) {
  SessionLedger ledger;
  EXPECT_TRUE(ledger.update({live("a", 100, "T", false, true)}, kT0, std::nullopt).empty());
  Entry want;
  want.sessionId = "a";
  want.cwd = "/src/a";
  want.name = "NAME a";
  want.title = "T";
  want.pid = 100;
  want.firstSeen = want.lastSeen = kT0;
  want.held = false;  // present, not absent
  want.liveSince = kT0;
  want.oneShot = true;
  EXPECT_EQ(ledger.entries, (std::map<std::string, Entry>{{"a", want}}));
}

TEST(SessionLedgerUpdate, ReportsOfALiveSession) {
  SessionLedger ledger;
  ledger.update({live("a", 100, "first", true)}, kT0, std::nullopt);

  // Same pid, no title, held false: liveSince, title and held stay; the rest follows the report.
  Live again = live("a", 100, std::nullopt, false, true);
  again.cwd = "/elsewhere";
  again.name = "RENAMED";
  EXPECT_TRUE(ledger.update({again}, kT0 + 10, std::nullopt).empty());
  Entry e = ledger.entries.at("a");
  EXPECT_EQ(e.firstSeen, kT0);
  EXPECT_EQ(e.lastSeen, kT0 + 10);
  EXPECT_EQ(e.liveSince, kT0);
  EXPECT_EQ(e.title, "first");
  EXPECT_EQ(e.held, true);
  EXPECT_EQ(e.oneShot, true);
  EXPECT_EQ(e.cwd, "/elsewhere");
  EXPECT_EQ(e.name, "RENAMED");

  // A new pid starts a new live stretch; a title replaces the stored one.
  ledger.update({live("a", 200, "second")}, kT0 + 20, std::nullopt);
  e = ledger.entries.at("a");
  EXPECT_EQ(e.liveSince, kT0 + 20);
  EXPECT_EQ(e.firstSeen, kT0);
  EXPECT_EQ(e.pid, 200);
  EXPECT_EQ(e.title, "second");
  EXPECT_EQ(e.oneShot, false);

  // The same list once more changes only lastSeen.
  const SessionLedger before = ledger;
  EXPECT_TRUE(ledger.update({live("a", 200, "second")}, kT0 + 30, std::nullopt).empty());
  SessionLedger expected = before;
  expected.entries.at("a").lastSeen = kT0 + 30;
  EXPECT_EQ(ledger, expected);

  // An id listed twice: the later record wins.
  ledger.update({live("a", 300, "x"), live("a", 400, "y")}, kT0 + 40, std::nullopt);
  EXPECT_EQ(ledger.entries.at("a").pid, 400);
  EXPECT_EQ(ledger.entries.at("a").title, "y");
  EXPECT_EQ(ledger.entries.size(), 1u);
}

// The state machine: live, gone, lost in a restart, and back to live; the side flags.
TEST(SessionLedgerUpdate, LiveGoneLostAndBack) {
  SessionLedger ledger;
  ledger.update({live("a"), live("b"), live("c")}, kT0, std::nullopt);

  // Without a boot time everything that vanishes is gone at `now`.
  EXPECT_EQ(sorted(ledger.update({live("c")}, kT0 + 5, std::nullopt)),
            (std::vector<std::string>{"a", "b"}));
  for (const char* id : {"a", "b"}) {
    EXPECT_EQ(ledger.entries.at(id).goneAt, kT0 + 5) << id;
    EXPECT_FALSE(ledger.entries.at(id).lostInRestart) << id;
  }
  // Gone entries are left as they are and never reported again.
  ledger.markEnded("a");
  ledger.dismiss("b");
  const Entry a_gone = ledger.entries.at("a");
  const Entry b_gone = ledger.entries.at("b");
  EXPECT_TRUE(a_gone.endedCleanly);
  EXPECT_FALSE(a_gone.dismissed);
  EXPECT_TRUE(b_gone.dismissed);
  EXPECT_FALSE(b_gone.endedCleanly);
  EXPECT_TRUE(ledger.update({live("c")}, kT0 + 6, kT0 + 1000).empty());
  EXPECT_EQ(ledger.entries.at("a"), a_gone);
  EXPECT_EQ(ledger.entries.at("b"), b_gone);

  // Back to live, same pid: every mark of a finished session is cleared, a new stretch starts.
  ledger.update({live("a"), live("b"), live("c")}, kT0 + 7, std::nullopt);
  for (const char* id : {"a", "b"}) {
    const Entry& e = ledger.entries.at(id);
    EXPECT_FALSE(e.goneAt) << id;
    EXPECT_FALSE(e.lostInRestart) << id;
    EXPECT_FALSE(e.endedCleanly) << id;
    EXPECT_FALSE(e.dismissed) << id;
    EXPECT_EQ(e.liveSince, kT0 + 7) << id;
    EXPECT_EQ(e.firstSeen, kT0) << id;
  }
  EXPECT_EQ(ledger.entries.at("c").liveSince, kT0);

  // With a boot time: last seen before it, lost in that restart at its lastSeen; last seen
  // exactly at the boot or after it, gone now.
  ledger.update({live("a"), live("b")}, kT0 + 8, std::nullopt);  // c gone at kT0 + 8
  ledger.update({live("b"), live("c")}, kT0 + 9, std::nullopt);  // a gone at kT0 + 9
  ledger.update({live("a"), live("b"), live("c")}, kT0 + 10, std::nullopt);
  ledger.entries.at("c").lastSeen = kT0 + 50;  // as if seen at the boot itself
  EXPECT_EQ(sorted(ledger.update({}, kT0 + 100, kT0 + 50)), (std::vector<std::string>{"a", "b", "c"}));
  const Entry& a = ledger.entries.at("a");
  EXPECT_EQ(a.goneAt, kT0 + 10);
  EXPECT_EQ(a.lostInRestart, kT0 + 50);
  EXPECT_EQ(ledger.entries.at("b").goneAt, kT0 + 10);
  EXPECT_EQ(ledger.entries.at("b").lostInRestart, kT0 + 50);
  EXPECT_EQ(ledger.entries.at("c").goneAt, kT0 + 100);
  EXPECT_FALSE(ledger.entries.at("c").lostInRestart);

  // Lost in a restart and back.
  ledger.update({live("a")}, kT0 + 200, std::nullopt);
  EXPECT_FALSE(ledger.entries.at("a").goneAt);
  EXPECT_FALSE(ledger.entries.at("a").lostInRestart);
  EXPECT_EQ(ledger.entries.at("a").liveSince, kT0 + 200);
}

TEST(SessionLedgerUpdate, HeldOnceTrueStaysTrue) {
  SessionLedger ledger;
  ledger.update({live("a", 1, {}, false)}, kT0, std::nullopt);
  EXPECT_EQ(ledger.entries.at("a").held, false);
  ledger.update({live("a", 1, {}, true)}, kT0 + 1, std::nullopt);
  ledger.update({live("a", 1, {}, false)}, kT0 + 2, std::nullopt);
  ledger.update({}, kT0 + 3, std::nullopt);
  ledger.update({live("a", 2, {}, false)}, kT0 + 4, std::nullopt);
  EXPECT_EQ(ledger.entries.at("a").held, true);
}

TEST(SessionLedgerUpdate, MarksOfUnknownIdsAddNothing) {
  SessionLedger ledger;
  ledger.update({live("a")}, kT0, std::nullopt);
  const SessionLedger before = ledger;
  ledger.markEnded("b");
  ledger.dismiss("b");
  ledger.markEnded("");
  EXPECT_EQ(ledger, before);
  // A live entry can be marked; the next report clears the mark.
  ledger.dismiss("a");
  EXPECT_TRUE(ledger.entries.at("a").dismissed);
  ledger.update({live("a")}, kT0 + 1, std::nullopt);
  EXPECT_FALSE(ledger.entries.at("a").dismissed);
}

// A gone entry made directly, for the queries.
Entry gone(const std::string& id, double goneAt, std::optional<double> restart = {},
           bool oneShot = false, const std::string& name = "") {
  Entry e;
  e.sessionId = id;
  e.cwd = "/src";
  e.name = name.empty() ? id : name;
  e.firstSeen = e.lastSeen = goneAt;
  e.goneAt = goneAt;
  e.lostInRestart = restart;
  e.oneShot = oneShot;
  e.held = false;
  e.liveSince = goneAt;
  return e;
}

SessionLedger ledger_of(std::vector<Entry> entries) {
  SessionLedger ledger;
  for (Entry& e : entries) ledger.entries.emplace(e.sessionId, std::move(e));
  return ledger;
}

std::vector<std::string> ids(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.sessionId);
  return out;
}

using Ids = std::vector<std::string>;

TEST(SessionLedgerQueries, AllLiveGivesNothingAndLosesNothing) {
  SessionLedger ledger;
  ledger.update({live("a"), live("b")}, kT0, std::nullopt);
  EXPECT_TRUE(ledger.recoverable(kT0 + 1, 1e9).empty());
  EXPECT_TRUE(ledger.lostInRestart(kT0 + 1, 1e9).empty());
  EXPECT_TRUE(ledger.recent(kT0 + 1, 1e9, 10).empty());
  ledger.prune(kT0 + 1, 0);
  EXPECT_EQ(ledger.entries.size(), 2u);
}

TEST(SessionLedgerQueries, WindowBoundariesAreInclusive) {
  constexpr double kWindow = 3600;
  const double now = kT0 + 10000;
  // Exactly on the boundary, a moment (the next double) older, and in the future.
  const double edge = now - kWindow;
  const double older = std::nextafter(edge, 0.0);
  const SessionLedger ledger =
      ledger_of({gone("edge", edge), gone("older", older), gone("future", now + 5),
                 gone("edge-r", edge, kT0), gone("older-r", older, kT0 + 1)});
  EXPECT_EQ(ids(ledger.recoverable(now, kWindow)), (Ids{"edge-r", "future", "edge"}));
  EXPECT_EQ(ids(ledger.lostInRestart(now, kWindow)), (Ids{"edge-r"}));
  EXPECT_EQ(ids(ledger.recent(now, kWindow, 10)), (Ids{"future", "edge", "edge-r"}));

  // prune keeps an entry exactly `keep` old and drops one a moment older.
  SessionLedger pruned = ledger;
  pruned.prune(now, kWindow);
  EXPECT_EQ(pruned.entries.size(), 3u);
  EXPECT_TRUE(pruned.entries.contains("edge"));
  EXPECT_FALSE(pruned.entries.contains("older"));

  // keep 0: everything gone before now goes; gone exactly now, or later, stays.
  SessionLedger zero = ledger_of({gone("now", now), gone("before", now - 0.001), gone("later", now + 1)});
  zero.prune(now, 0);
  EXPECT_EQ(zero.entries.size(), 2u);
  EXPECT_FALSE(zero.entries.contains("before"));

  // A window that is no number holds nothing; nothing is pruned with one.
  EXPECT_TRUE(ledger.recoverable(now, std::nan("")).empty());
  EXPECT_TRUE(ledger.recent(std::nan(""), kWindow, 5).empty());
  SessionLedger unpruned = ledger;
  unpruned.prune(now, std::nan(""));
  EXPECT_EQ(unpruned, ledger);
}

TEST(SessionLedgerQueries, RecoverableLeavesOutEndedDismissedAndOneShot) {
  Entry ended = gone("ended", kT0 + 1);
  ended.endedCleanly = true;
  Entry dismissed = gone("dismissed", kT0 + 2);
  dismissed.dismissed = true;
  Entry live_entry = gone("live", kT0);
  live_entry.goneAt.reset();
  Entry held = gone("held", kT0 + 4);
  held.held = true;
  Entry no_flag = gone("absent-one-shot", kT0 + 5);
  no_flag.oneShot.reset();
  const SessionLedger ledger = ledger_of({ended, dismissed, live_entry, held, no_flag,
                                          gone("one-shot", kT0 + 3, {}, true)});
  const double now = kT0 + 10;
  EXPECT_EQ(ids(ledger.recoverable(now, 100)), (Ids{"absent-one-shot", "held"}));
  // recent keeps ended sessions and one-shot runs, never dismissed ones.
  EXPECT_EQ(ids(ledger.recent(now, 100, 10)),
            (Ids{"absent-one-shot", "held", "one-shot", "ended"}));
}

TEST(SessionLedgerQueries, TheLatestRestartComesFirst) {
  const double now = kT0 + 1000;
  const double boot1 = kT0 + 100, boot2 = kT0 + 500;
  const SessionLedger ledger = ledger_of({
      gone("crash-new", kT0 + 900),
      gone("old-restart", kT0 + 90, boot1),
      gone("restart-b", kT0 + 400, boot2, false, "beta"),
      gone("restart-a", kT0 + 400, boot2, false, "alpha"),
      gone("restart-early", kT0 + 10, boot2),  // gone long ago, still first
      gone("crash-old", kT0 + 50),
  });
  EXPECT_EQ(ids(ledger.recoverable(now, 1e6)),
            (Ids{"restart-a", "restart-b", "restart-early", "crash-new", "old-restart", "crash-old"}));
  EXPECT_EQ(ids(ledger.lostInRestart(now, 1e6)), (Ids{"restart-a", "restart-b", "restart-early"}));

  // Dismissed or ended entries do not make a restart: once the later restart's entries are
  // dismissed or ended, the earlier restart leads.
  SessionLedger settled = ledger;
  settled.dismiss("restart-a");
  settled.dismiss("restart-b");
  settled.markEnded("restart-early");
  EXPECT_EQ(ids(settled.lostInRestart(now, 1e6)), (Ids{"old-restart"}));
  EXPECT_EQ(ids(settled.recoverable(now, 1e6)), (Ids{"old-restart", "crash-new", "crash-old"}));
}

TEST(SessionLedgerQueries, ARestartOfOneShotRunsOnlyIsFoundButOffersNothing) {
  const double now = kT0 + 1000;
  const SessionLedger ledger = ledger_of({
      gone("one-shot", kT0 + 400, kT0 + 500, true),
      gone("earlier", kT0 + 90, kT0 + 100),
      gone("crash", kT0 + 900),
  });
  // The latest restart is the one-shot run's: no recoverable entry carries it, so the entry of
  // the earlier restart sorts among the others by time, and lostInRestart is empty.
  EXPECT_EQ(ids(ledger.recoverable(now, 1e6)), (Ids{"crash", "earlier"}));
  EXPECT_TRUE(ledger.lostInRestart(now, 1e6).empty());
}

TEST(SessionLedgerQueries, EqualTimesGoByName) {
  const SessionLedger ledger = ledger_of({
      gone("1", kT0, {}, false, "b"),
      gone("2", kT0, {}, false, "a"),
      gone("3", kT0, {}, false, "B"),          // upper case sorts before lower case
      gone("4", kT0, {}, false, "\u00E9"),     // é, precomposed
      gone("5", kT0, {}, false, "e\u0301z"),   // e + combining acute, then z: after é
  });
  EXPECT_EQ(ids(ledger.recoverable(kT0 + 1, 10)), (Ids{"3", "2", "1", "4", "5"}));
  EXPECT_EQ(ids(ledger.recent(kT0 + 1, 10, 10)), (Ids{"3", "2", "1", "4", "5"}));
}

TEST(SessionLedgerQueries, RecentFillsEachKindUpToTheLimit) {
  const SessionLedger ledger = ledger_of({
      gone("r1", kT0 + 6), gone("o1", kT0 + 5, {}, true), gone("r2", kT0 + 4),
      gone("o2", kT0 + 3, {}, true), gone("r3", kT0 + 2), gone("o3", kT0 + 1, {}, true),
  });
  const double now = kT0 + 10;
  EXPECT_EQ(ids(ledger.recent(now, 100, 2)), (Ids{"r1", "o1", "r2", "o2"}));
  EXPECT_EQ(ids(ledger.recent(now, 100, 1)), (Ids{"r1", "o1"}));
  EXPECT_TRUE(ledger.recent(now, 100, 0).empty());
  EXPECT_TRUE(ledger.recent(now, 100, -3).empty());
  EXPECT_TRUE(ledger.recent(now, 100, std::numeric_limits<std::int64_t>::min()).empty());
  EXPECT_EQ(ledger.recent(now, 100, std::numeric_limits<std::int64_t>::max()).size(), 6u);
}

}  // namespace
}  // namespace mox
