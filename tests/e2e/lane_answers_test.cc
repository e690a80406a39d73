// A verb says ok only for what the holder took: a refusal that comes late still makes the verb
// fail, a holder that says nothing is no success (and, once it can run again, does nothing of
// what the verb gave up on, so a retry runs once), and `events` on a lane whose ring is full of
// large events gets exactly what it asked for, also when many ask at once.
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// A kibibyte figure of /proc/<pid>/status ("VmHWM:", "VmRSS:"); 0 when unread.
long status_kib(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  }
  return 0;
}

pid_t holder_of(const Lane& lane) { return lane.record()->at("holder_pid").get<pid_t>(); }

// Waits until the session log, past its first `from` lines, tells what the holder did with
// request `op` of a verb it had not answered: carried out ("viewer <n> op <op>") or dropped;
// that line.
std::optional<std::string> until_served(const Lane& lane, const std::string& op, std::size_t from) {
  std::optional<std::string> found;
  wait_until([&] {
    const std::vector<std::string> lines = lane.log_lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const std::string suffix = " op " + op;
      if (line.starts_with("viewer ") &&
          (line.ends_with(suffix) || line.find(suffix + " dropped: ") != std::string::npos)) {
        found = line;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool is_dropped(const std::optional<std::string>& line, const std::string& op) {
  return line && line->ends_with(" op " + op + " dropped: its asker hung up");
}

// A grok lane whose turn runs on.
class Answers : public ::testing::Test {
 protected:
  void SetUp() override {
    lane.script("hang\n");
    ASSERT_EQ(lane.start()["ok"], true);
    expect_answer(lane.verb("say", {"first"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
    ASSERT_TRUE(lane.until_started(1));
  }

  Sandbox sandbox;
  Lane lane{sandbox, "grok"};
};

TEST_F(Answers, ARefusalThatComesLateStillFailsTheVerb) {
  const pid_t holder = holder_of(lane);
  ASSERT_EQ(::kill(holder, SIGSTOP), 0);
  RunResult said;
  std::thread verb([&] { said = lane.verb("say", {"second"}); });
  // The holder answers two seconds after the verb asked.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ::kill(holder, SIGCONT);
  verb.join();
  expect_answer(said, 3, refused_answer(lane, "say", "a turn is still running"));
}

TEST_F(Answers, AHolderThatSaysNothingIsNoSuccess) {
  const pid_t holder = holder_of(lane);
  const std::size_t logged = lane.log_lines().size();
  ASSERT_EQ(::kill(holder, SIGSTOP), 0);
  RunResult said, events;
  std::thread say([&] { said = lane.verb("interrupt"); });
  std::thread look([&] { events = lane.verb("events", {"--since", "0"}); });
  say.join();
  look.join();
  ::kill(holder, SIGCONT);
  const Json silent = {{"error", "holder_did_not_answer"},
                       {"id", lane.id()},
                       {"ok", false},
                       {"reason", "holder for " + lane.id() + " did not answer"}};
  expect_answer(said, 4, silent);
  // The events it may have been sent are not the whole answer: none are printed.
  expect_answer(events, 4, silent);

  // Running again, the holder finds the requests after their askers hung up, and drops them:
  // the turn runs on, uninterrupted.
  const std::optional<std::string> interrupt = until_served(lane, "interrupt", logged);
  EXPECT_TRUE(is_dropped(interrupt, "interrupt")) << interrupt.value_or("(no line)");
  EXPECT_TRUE(is_dropped(until_served(lane, "replay", logged), "replay"));
  // A retry finds the turn still running, and interrupts it, once.
  expect_answer(lane.verb("interrupt"), 0, {{"id", lane.id()}, {"ok", true}, {"op", "interrupt"}});
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "turn_complete"; }));
  std::size_t cancelled = 0;
  for (const Json& e : lane.events()) {
    cancelled += e.value("type", "") == "turn_complete" && e.value("stop", "") == "cancelled";
  }
  EXPECT_EQ(cancelled, 1u);
}

// A turn asked of a holder that could not run is not run when it runs again: the verb said the
// holder did not answer, and its retry is the only turn.
TEST(Unanswered, ASayTheVerbGaveUpOnNeverRuns) {
  Sandbox sandbox;
  Lane lane{sandbox, "grok"};
  lane.script("print {\"type\":\"text\",\"data\":\"hi\"}\n"
              "print {\"type\":\"end\",\"sessionId\":\"g-1\",\"stopReason\":\"end_turn\"}\n"
              "exit 0\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const pid_t holder = holder_of(lane);
  const std::size_t logged = lane.log_lines().size();
  ASSERT_EQ(::kill(holder, SIGSTOP), 0);
  const RunResult said = lane.verb("say", {"again"});
  ::kill(holder, SIGCONT);
  EXPECT_EQ(said.exit_code, 4) << said.describe() << said.out;
  const std::optional<std::string> line = until_served(lane, "say", logged);
  EXPECT_TRUE(is_dropped(line, "say")) << line.value_or("(no line)");
  EXPECT_FALSE(lane.started(1));

  expect_answer(lane.verb("say", {"again"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  ASSERT_TRUE(lane.started(1));
  EXPECT_FALSE(lane.started(2));
}

// A grok lane whose first turn printed `count` text deltas of `bytes` each, and has ended.
class BusyLane : public ::testing::Test {
 protected:
  void fill(std::size_t count, std::size_t bytes) {
    {
      std::ofstream out(sandbox.path("deltas.jsonl"));
      const std::string data(bytes, 'x');
      for (std::size_t i = 0; i < count; ++i) out << R"({"type":"text","data":")" << data << "\"}\n";
      out << R"({"type":"end","sessionId":"g-busy","stopReason":"end_turn"})" << "\n";
    }
    lane.script("cat " + sandbox.path("deltas.jsonl") + "\nexit 0\n");
    ASSERT_EQ(lane.start()["ok"], true);
    lane.verb("say", {"go"});
    // user_message, session_start, the deltas, turn_complete, session_end.
    const auto rec = lane.until_record([&](const Json& r) {
      return r["seq"] == count + 4 && r["agent_state"] == "IDLE";
    }, 120s);
    ASSERT_TRUE(rec) << lane.record()->dump().substr(0, 2000);
    last = (*rec)["seq"].get<std::uint64_t>();
  }

  Sandbox sandbox;
  Lane lane{sandbox, "grok"};
  std::uint64_t last = 0;
};

TEST_F(BusyLane, EventsSinceGetsWhatCameAfterAndNothingOlder) {
  fill(200, 1 << 20);
  for (const std::vector<std::string>& wait : {std::vector<std::string>{}, {"--wait", "5"}}) {
    std::vector<std::string> args = {"--since", std::to_string(last - 1)};
    args.insert(args.end(), wait.begin(), wait.end());
    const RunResult r = lane.verb("events", args);
    ASSERT_EQ(r.exit_code, 0) << r.describe() << r.err;
    const Json event = Json::parse(r.out);  // exactly one line
    EXPECT_EQ(event["seq"], last);
    EXPECT_EQ(event["type"], "session_end");
  }
  // Nothing after the last: none, at once.
  const RunResult none = lane.verb("events", {"--since", std::to_string(last)});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(BusyLane, SixtyPollersAreAllServedWithoutTheHolderGrowing) {
  fill(200, 1 << 20);
  const pid_t holder = holder_of(lane);
  // The peak resident size counts from here.
  std::ofstream("/proc/" + std::to_string(holder) + "/clear_refs") << "5";
  constexpr int kPollers = 60;
  std::vector<RunResult> results(kPollers);
  std::vector<std::thread> pollers;
  for (int i = 0; i < kPollers; ++i) {
    pollers.emplace_back([&, i] { results[i] = lane.verb("events", {"--since", std::to_string(last), "--wait", "1"}); });
  }
  for (std::thread& t : pollers) t.join();
  // Each was heard, told there was nothing new, and ended as a poller ends: status 5.
  for (const RunResult& r : results) {
    EXPECT_EQ(r.exit_code, 5) << r.describe() << r.out << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The holder keeps its ring (up to 32 MiB of lines) and nothing per poller beside it. (Built
  // with the address sanitizer, every program is many times its size: nothing to measure then.)
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(status_kib(holder, "VmHWM:"), 64 * 1024);
#endif
}

}  // namespace
}  // namespace ovix::test
