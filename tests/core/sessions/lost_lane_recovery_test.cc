// End to end: a codex lane held by the real `ovix-hold` (its tool the fake codex app-server) dies
// with its holder. The library reads the holder's recoverable rows and finds the lane offered,
// runs `recover` through its own process runner, reads the answer, and merges the rows with a
// session ledger that saw the lane live: the lost lane shows once, and once resumed not at all.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/boot_id.h"
#include "base/clock.h"
#include "base/pid.h"
#include "core/common/runner.h"
#include "core/sessions/holder_recovery.h"
#include "core/sessions/recovery_merge.h"
#include "core/sessions/session_ledger.h"
#include "e2e/harness.h"
#include "e2e/lane_fixture.h"

namespace mox::lost_lane_recovery_test {
namespace {

using namespace ovix::test;
using namespace HolderRecovery;
using Json = nlohmann::json;

constexpr char kThread[] = "th-lost-1";
constexpr double kWindow = 3600;

// codex's side of every start: the thread the holder asks for, and a one-page model list. Past
// the script the fake reads on until its input closes, as the app-server does.
const std::string kCodexScript = std::string(R"(expect "method":"model/list"
print {"id":2,"jsonrpc":"2.0","result":{"thread":{"id":")") + kThread + R"("},"model":"gpt-5-codex"}}
print {"id":3,"jsonrpc":"2.0","result":{"data":[{"id":"gpt-5-codex"}]}}
)";

// The lane's environment as the library's runner takes it.
Environment environment_of(const Env& env) {
  Environment out;
  for (const std::string& entry : env.entries()) {
    const std::size_t eq = entry.find('=');
    out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

// The holder's recoverable rows, read by the library.
std::optional<std::vector<Row>> recoverable_rows(const Lane& lane) {
  const ovix::test::RunResult list = lane.hold({"list", "--recoverable", "--json"});
  EXPECT_EQ(list.exit_code, 0) << list.describe() << "\n" << list.err;
  return rows(list.out);
}

// How many entries of a merge stand for the lost lane: by its conversation or by its holder id.
std::size_t shown(const Merged& merged, const std::string& holder_id) {
  return static_cast<std::size_t>(
      std::count_if(merged.all.begin(), merged.all.end(), [&](const SessionLedger::Entry& e) {
        return e.sessionId == kThread || e.sessionId == std::string(holdPrefix) + holder_id;
      }));
}

SessionLedger::Live live_lane(const Json& record) {
  return {kThread, record["cwd"].get<std::string>(), "CODEX", std::nullopt,
          record["holder_pid"].get<std::int64_t>(), true, false};
}

TEST(LostLaneRecovery, AKilledCodexLaneIsOfferedResumedAndMergedOnce) {
  Sandbox sandbox;
  Lane lane(sandbox, "codex");
  lane.script(kCodexScript);
  const std::optional<double> boot = ovix::this_boot_time();
  ASSERT_TRUE(boot);

  // The lane runs; the front end's ledger sees it live.
  ASSERT_EQ(lane.start()["ok"], true);
  const std::optional<Json> live = lane.until_record([](const Json& r) {
    return r.value("agent_session_id", "") == kThread && r["holder_pid"].is_number_integer();
  });
  ASSERT_TRUE(live) << lane.record().value_or(Json()).dump();
  ASSERT_TRUE(lane.until_input(R"("method":"thread/start")"));
  SessionLedger ledger;
  ledger.update({live_lane(*live)}, ovix::now_epoch_secs(), boot);

  // The holder and its tool die outright; the record stays behind. The ledger sees the lane go.
  const std::string lost_id = lane.id();
  lane.crash();
  ASSERT_FALSE(ovix::pid_alive((*live)["holder_pid"].get<std::int64_t>()));
  EXPECT_FALSE(holderAlive(*lane.record(), boot, ovix::pid_alive));
  EXPECT_EQ(ledger.update({}, ovix::now_epoch_secs(), boot), std::vector<std::string>{kThread});

  // The holder offers the lost lane, and the library reads it as such.
  const std::optional<std::vector<Row>> rows = recoverable_rows(lane);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const Row& lost = rows->front();
  EXPECT_EQ(lost.id, lost_id);
  EXPECT_EQ(lost.lane, "agent");
  EXPECT_EQ(lost.source, "codex");
  EXPECT_EQ(lost.agentSessionId, kThread);
  EXPECT_EQ(lost.cwd, sandbox.home);
  EXPECT_EQ(lost.lost, Lost::crash);
  EXPECT_TRUE(lost.resumable);
  EXPECT_FALSE(lost.dismissed);
  EXPECT_EQ(offered(*rows), *rows);
  ASSERT_TRUE(row(kThread, rows));
  EXPECT_EQ(row(kThread, rows)->id, lost_id);

  // Merged with the ledger that saw it, the lane shows once, as the ledger's entry; a front end
  // whose ledger never saw it shows it once too, as the holder's row.
  const double now = ovix::now_epoch_secs();
  const Merged merged = merge(ledger.recoverable(now, kWindow), ledger.lostInRestart(now, kWindow),
                              rows, now, kWindow);
  EXPECT_EQ(shown(merged, lost_id), 1u);
  ASSERT_EQ(merged.all.size(), 1u);
  EXPECT_EQ(merged.all.front().sessionId, kThread);
  EXPECT_TRUE(merged.restart.empty());
  const Merged unseen = merge({}, {}, rows, now, kWindow);
  ASSERT_EQ(unseen.all.size(), 1u);
  EXPECT_EQ(unseen.all.front(), entry(lost));
  EXPECT_EQ(shown(unseen, lost_id), 1u);

  // `recover`, run by the library's runner as a front end runs it.
  RunRequest request;
  request.command.argv = {hold_program(), "recover", lost.id};
  request.command.cwd = sandbox.home;
  request.command.env = environment_of(lane.env());
  request.timeout = 60;
  const mox::RunResult ran = run(request);
  ASSERT_TRUE(ran.started) << ran.start_error;
  const Json answer = Json::parse(ran.out, nullptr, false);
  if (answer.is_object() && answer.contains("id") && answer["id"].is_string()) {
    lane.set_id(answer["id"].get<std::string>());  // so the lane's end ends the new holder
  }
  ASSERT_TRUE(ran.ok()) << ran.status() << "\n" << ran.out << ran.err;
  const Outcome recovered = outcome(ran.status(), ran.out);
  ASSERT_TRUE(std::holds_alternative<Recovered>(recovered)) << line(recovered);
  EXPECT_EQ(std::get<Recovered>(recovered), (Recovered{lane.id(), true}));
  EXPECT_NE(lane.id(), lost_id);
  EXPECT_EQ(line(recovered), "RESUMED AS " + lane.id());

  // The tool is started again and asked to resume the same thread, not to start one.
  ASSERT_TRUE(lane.until_started(2));
  EXPECT_EQ(lane.until_input("thread/", 2),
            std::string(R"({"id":2,"jsonrpc":"2.0","method":"thread/resume","params":{"excludeTurns":true,"threadId":")") +
                kThread + R"("}})");
  const std::optional<Json> resumed = lane.until_record([](const Json& r) {
    return r.value("agent_session_id", "") == kThread && r["holder_pid"].is_number_integer();
  });
  ASSERT_TRUE(resumed);
  EXPECT_EQ((*resumed)["recovered_from"], lost_id);
  EXPECT_TRUE(holderAlive(*resumed, boot, ovix::pid_alive));

  // Nothing is lost any more: the holder offers nothing, the ledger sees the lane live again,
  // and the merge shows it nowhere.
  const std::optional<std::vector<Row>> after = recoverable_rows(lane);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->empty());
  const double later = ovix::now_epoch_secs();
  ledger.update({live_lane(*resumed)}, later, boot);
  const Merged settled = merge(ledger.recoverable(later, kWindow),
                               ledger.lostInRestart(later, kWindow), after, later, kWindow);
  EXPECT_EQ(shown(settled, lost_id), 0u);
  EXPECT_TRUE(settled.all.empty());
}

}  // namespace
}  // namespace mox::lost_lane_recovery_test
