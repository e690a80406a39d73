/*
 * Checks how sessions lost in a crash or restart are gathered from two sources, the ledger's
 * entries and the holder's rows. Without rows the ledger's lists stand as they are; with rows, a
 * row decides for the ledger entry of its session, and lost agent lanes the ledger does not offer
 * become entries of their own. Those entries carry the row's id behind "hold:", which the row
 * lookup uses to find the row again. Times are offsets from one fixed moment, so the results do
 * not depend on the clock.
 */
#include "core/sessions/recovery_merge.h"

#include <gtest/gtest.h>

namespace mox::recovery_merge_test {
namespace {

using namespace HolderRecovery;
using Entry = SessionLedger::Entry;
using Ids = std::vector<std::string>;

constexpr double kNow = 1714000000;
// Three days in seconds, 259200: the greatest age at which a row is still added.
constexpr double kWindow = 3 * 24 * 3600;

// The two times are independent: an entry can be gone without a restart, and its gone time may be
// absent.
Entry entry_gone(const std::string& id, std::optional<double> goneAt,
                 std::optional<double> restart = {}) {
  Entry e;
  e.sessionId = id;
  e.cwd = "/src/" + id;
  e.name = id;
  e.goneAt = goneAt;
  e.lostInRestart = restart;
  return e;
}

// By default the row was lost a minute before kNow, well inside the window, and it has no crew, so
// a test changes only what it is about.
Row agent_row(const std::string& id, std::optional<std::string> session, Lost lost,
              double lostAt = kNow - 60, bool dismissed = false) {
  Row r;
  r.id = id;
  r.cwd = "/src/app";
  r.lane = "agent";
  r.source = "codex";
  r.agentSessionId = std::move(session);
  r.lost = lost;
  r.lostAt = lostAt;
  r.dismissed = dismissed;
  return r;
}

Ids ids(const std::vector<Entry>& entries) {
  Ids out;
  for (const Entry& e : entries) out.push_back(e.sessionId);
  return out;
}

TEST(RecoveryMerge, WithoutRowsBothListsComeBackAsGiven) {
  // The input is deliberately unsorted, and "elsewhere" is in the restart list alone. Both would
  // change if the lists were sorted or filtered, which must not happen when the rows are absent.
  const std::vector<Entry> recoverable = {entry_gone("old", kNow - 500), entry_gone("new", kNow - 5),
                                          entry_gone("r", kNow - 50, kNow - 40)};
  const std::vector<Entry> restart = {entry_gone("r", kNow - 50, kNow - 40),
                                      entry_gone("elsewhere", kNow - 9)};
  const Merged merged = merge(recoverable, restart, std::nullopt, kNow, kWindow);
  EXPECT_EQ(merged.all, recoverable);
  EXPECT_EQ(merged.restart, restart);
}

TEST(RecoveryMerge, WithNoRowsTheLedgerSplitsByItsRestartList) {
  const std::vector<Entry> recoverable = {
      entry_gone("r2", kNow - 900, kNow - 100), entry_gone("a", kNow - 500),
      entry_gone("r1", kNow - 800, kNow - 100), entry_gone("b", kNow - 5),
      entry_gone("never", std::nullopt), entry_gone("c", kNow - 5), entry_gone("d", kNow - 50)};
  const std::vector<Entry> restart = {recoverable[0], recoverable[2],
                                      entry_gone("not-recoverable", kNow - 1, kNow - 100)};
  // An empty list of rows is not the same as absent rows: here the ledger is split and sorted,
  // while std::nullopt returns it untouched.
  const Merged merged = merge(recoverable, restart, std::vector<Row>{}, kNow, kWindow);
  // The restart list keeps its order; the others newest first, equal times in input order, an
  // absent goneAt last. Ids only in ledgerRestart never appear.
  EXPECT_EQ(ids(merged.restart), (Ids{"r2", "r1"}));
  // After the restart group, b and c share kNow - 5 and keep their input order, then come d at 50
  // seconds, a at 500, and the entry without a time.
  EXPECT_EQ(ids(merged.all), (Ids{"r2", "r1", "b", "c", "d", "a", "never"}));
}

TEST(RecoveryMerge, HolderRowsDecideForTheLedgerEntriesTheyCarry) {
  const std::vector<Entry> recoverable = {
      entry_gone("s-dismissed", kNow - 10), entry_gone("s-crash", kNow - 20, kNow - 100),
      entry_gone("s-restart", kNow - 30), entry_gone("s-dup", kNow - 40)};
  const std::vector<Entry> restart = {recoverable[1]};
  const std::vector<Row> rows = {
      agent_row("a1", "s-dismissed", Lost::restart, kNow - 10, true),
      agent_row("a2", "s-crash", Lost::crash),     // in ledgerRestart, but the row says crash
      agent_row("a3", "s-restart", Lost::restart),  // not in ledgerRestart, the row says restart
      agent_row("a4", "s-dup", Lost::crash),
      agent_row("a5", "s-dup", Lost::restart),      // the second row of one session: unused
  };
  const Merged merged = merge(recoverable, restart, rows, kNow, kWindow);
  // The row overrules the ledger both ways: s-crash leaves the restart group and s-restart joins
  // it. For s-dup the first row says crash, so the second row's restart has no effect.
  EXPECT_EQ(ids(merged.restart), (Ids{"s-restart"}));
  // Restart entries lead whatever their age: s-restart, gone for 30 seconds, precedes s-crash,
  // gone for 20. The dismissed session is dropped although the ledger has it as recoverable.
  EXPECT_EQ(ids(merged.all), (Ids{"s-restart", "s-crash", "s-dup"}));
  // Rows whose conversation the ledger already offers are not added again.
  for (const Entry& e : merged.all) EXPECT_FALSE(e.sessionId.starts_with("hold:"));
}

TEST(RecoveryMerge, RowsOfLostAgentLanesAreAddedOnce) {
  const std::vector<Entry> recoverable = {entry_gone("s-known", kNow - 100),
                                          entry_gone("older", kNow - 7200)};
  // Apart from its lane this row would qualify: it is recent, not dismissed and has no agent
  // session.
  Row terminal = agent_row("t1", std::nullopt, Lost::crash);
  terminal.lane = "raw";
  const std::vector<Row> rows = {
      agent_row("b1", "s-known", Lost::crash, kNow - 50),     // the ledger offers it already
      agent_row("b2", std::nullopt, Lost::crash, kNow - 3600),  // no agent session: added
      agent_row("b3", "s-other", Lost::restart, kNow - kWindow),  // exactly window old: in
      agent_row("b4", "s-old", Lost::crash, kNow - kWindow - 0.5),  // older: out
      agent_row("b5", "s-gone", Lost::crash, kNow - 5, true),  // dismissed: out
      agent_row("b6", "s-future", Lost::unknown, kNow + 30),   // in the future: in
      terminal,                                                // not an agent lane: out
  };
  const Merged merged = merge(recoverable, {}, rows, kNow, kWindow);
  EXPECT_EQ(ids(merged.restart), (Ids{"hold:b3"}));
  // b3 is the oldest but leads as the only restart. The rest run from newest to oldest across both
  // sources: 30 seconds ahead of now, then 100, 3600 and 7200 seconds ago.
  EXPECT_EQ(ids(merged.all), (Ids{"hold:b3", "hold:b6", "s-known", "hold:b2", "older"}));
}

TEST(RecoveryMerge, RowLookup) {
  const std::vector<Row> rows = {agent_row("a1", "s-1", Lost::crash),
                                 agent_row("a2", "s-1", Lost::restart),
                                 agent_row("a3", std::nullopt, Lost::crash)};
  // Absent rows find nothing, just as an unknown id does.
  EXPECT_FALSE(row("s-1", std::nullopt));
  EXPECT_EQ(row("s-1", rows)->id, "a1");
  // The row id reaches a2, which a lookup by s-1 cannot, because a1 comes first with the same
  // session.
  EXPECT_EQ(row("hold:a2", rows)->id, "a2");
  EXPECT_EQ(row("hold:a3", rows)->id, "a3");
  // "hold:" and an unknown id does not fall back to the agent sessions.
  std::vector<Row> tricky = rows;
  tricky[0].agentSessionId = "hold:zz";
  EXPECT_FALSE(row("hold:zz", tricky));
  EXPECT_FALSE(row("hold:", rows));
  // An empty id does not match a3, whose agent session is absent rather than empty.
  EXPECT_FALSE(row("", rows));
  EXPECT_FALSE(row("s-2", rows));

  // Rows without an agent session are left out of the index, and the first row of a session keeps
  // its place, so three rows give one key.
  const auto index = byAgentSession(rows);
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("s-1").id, "a1");

  // With a1 dismissed, a2 and a3 are still offered in their order, and only a2 was lost in a
  // restart.
  std::vector<Row> mixed = rows;
  mixed[0].dismissed = true;
  EXPECT_EQ(offered(mixed).size(), 2u);
  EXPECT_EQ(offered(mixed)[0].id, "a2");
  ASSERT_EQ(lostInRestart(mixed).size(), 1u);
  EXPECT_EQ(lostInRestart(mixed)[0].id, "a2");
  mixed[1].dismissed = true;
  EXPECT_TRUE(lostInRestart(mixed).empty());
}

TEST(RecoveryMerge, TheEntryOfARow) {
  Row r = agent_row("ab12", "s-1", Lost::restart, kNow - 60);
  r.crew = "LANES";
  Entry want;
  want.sessionId = "hold:ab12";
  want.cwd = "/src/app";
  want.name = "LANES";
  want.title = "CODEX \u00B7 STRUCTURED";
  want.pid = 0;
  // The row has a single time, so it fills first seen, last seen and gone alike, and the restart
  // time too when a restart was the cause.
  want.firstSeen = want.lastSeen = kNow - 60;
  want.goneAt = kNow - 60;
  want.lostInRestart = kNow - 60;
  EXPECT_EQ(entry(r), want);

  r.lost = Lost::crash;
  // The title is built from the source, so without a source there is no title.
  r.source.reset();
  r.crew = "";  // an empty crew is still the name
  want.title.reset();
  want.lostInRestart.reset();
  want.name = "";
  EXPECT_EQ(entry(r), want);

  // Without a crew the name is the last path component in upper case. The first ".qiv-", matched
  // with case, splits off a number made of the digits that follow directly: "mox.qiv-12fix-login"
  // gives 12, "beta" gives nothing after INTENT, and digits of other scripts count.
  struct Case {
    const char* cwd;
    const char* name;
  } names[] = {
      {"/src/my-app", "MY-APP"},
      {"/src/my-app/", "MY-APP"},
      {"/src/mox.qiv-12", "MOX \u00B7 INTENT 12"},
      {"/src/mox.qiv-12fix-login", "MOX \u00B7 INTENT 12"},
      {"/src/mox.qiv-", "MOX \u00B7 INTENT "},
      {"/src/mox.qiv-beta", "MOX \u00B7 INTENT "},
      {"/src/stra\u00DFe.qiv-\u0663\u0664x", "STRASSE \u00B7 INTENT \u0663\u0664"},
      {"/src/a.QIV-3", "A.QIV-3"},
      {"/src/x.qiv-1.qiv-2", "X \u00B7 INTENT 1"},
      {"caf\u00E9", "CAF\u00C9"},
      {"/", "/"},
      {"", ""},
  };
  // The crew must be absent, not empty, or the name would stay empty and the folder would never be
  // used.
  r.crew.reset();
  for (const Case& c : names) {
    r.cwd = c.cwd;
    EXPECT_EQ(entry(r).name, c.name) << c.cwd;
  }
}

}  // namespace
}  // namespace mox::recovery_merge_test
