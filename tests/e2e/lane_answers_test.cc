// A verb says ok only for what the holder took: a refusal that comes late still makes the verb
// fail, a holder that says nothing is no success, and `events` on a lane whose ring is full of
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
