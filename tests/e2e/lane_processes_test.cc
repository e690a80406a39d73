// The processes a lane's tool starts end with the lane: `end` leaves none of them (one in a
// session of its own, one in the tool's group that ignores hang-up and termination, one whose
// parent has gone), whether the tool runs for the lane's life (codex) or for a turn (grok); a
// per-turn tool replaced by the next turn takes its leftovers with it; what a turn leaves behind
// is ended with the turn, before the next one starts; and what a tool leaves behind and then ends
// on its own is reaped by the holder, never left a zombie.
#include <signal.h>

#include <gtest/gtest.h>

#include "base/child_processes.h"
#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// Script lines that start three processes the way tools leave them behind, each writing its pid
// to `<prefix>.<n>` once it runs.
std::string leftovers(const std::string& prefix) {
  const auto pid_to = [&](int n) {
    const std::string file = prefix + "." + std::to_string(n);
    return "echo $$ > " + file + ".tmp; mv " + file + ".tmp " + file;
  };
  return "spawn setsid sh -c '" + pid_to(1) + "; exec sleep 600'\n"                // its own session
         "spawn trap '' HUP TERM; " + pid_to(2) + "; exec sleep 600\n"            // deaf, in the group
         "spawn sh -c '" + pid_to(3) + "; exec sleep 600' & exit 0\n";           // its parent gone
}

// The pids the leftovers wrote, once all three run.
std::vector<pid_t> leftover_pids(const std::string& prefix) {
  std::vector<pid_t> pids;
  for (int n = 1; n <= 3; ++n) {
    std::optional<std::string> text;
    EXPECT_TRUE(wait_until([&] { return (text = read_file(prefix + "." + std::to_string(n))).has_value(); }))
        << prefix << "." << n;
    if (text) pids.push_back(static_cast<pid_t>(std::stol(*text)));
  }
  return pids;
}

// Whether the process is gone: no longer there, or ended (a zombie) and reaped by nobody yet.
bool gone(pid_t pid) {
  reap_exited();
  const std::optional<ProcStat> stat = read_proc_stat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
}

TEST(LaneProcesses, EndLeavesNothingTheToolStarted) {
  Sandbox sandbox;
  // Both tools run on beside what they started: codex, and grok in the middle of a turn.
  Lane codex(sandbox, "codex");
  codex.script(leftovers(sandbox.path("codex")) + "hang\n");
  ASSERT_EQ(codex.start()["ok"], true);
  Lane grok(sandbox, "grok");
  grok.script(leftovers(sandbox.path("grok")) + "hang\n");
  ASSERT_EQ(grok.start()["ok"], true);
  grok.verb("say", {"go"});

  for (Lane* lane : {&codex, &grok}) {
    SCOPED_TRACE(lane->tool());
    const std::vector<pid_t> pids = leftover_pids(sandbox.path(lane->tool()));
    ASSERT_EQ(pids.size(), 3u);
    for (const pid_t pid : pids) ASSERT_FALSE(gone(pid)) << pid;
    const RunResult ended = lane->hold({"end", lane->id()});
    EXPECT_EQ(ended.out, "ended " + lane->id() + "\n") << ended.describe();
    // By the time `end` has answered, they are gone.
    for (const pid_t pid : pids) EXPECT_TRUE(gone(pid)) << pid;
  }
}

TEST(LaneProcesses, ATurnsProcessReplacedByTheNextTakesItsLeftoversAlong) {
  Sandbox sandbox;
  Lane lane(sandbox, "grok");
  // The first turn says it is over but its process stays, beside what it started.
  lane.script(leftovers(sandbox.path("turn")) +
                  "print {\"type\":\"end\",\"sessionId\":\"g-r\",\"stopReason\":\"end_turn\"}\nhang\n",
              1);
  lane.script("print {\"type\":\"end\",\"sessionId\":\"g-r\",\"stopReason\":\"end_turn\"}\nexit 0\n", 2);
  ASSERT_EQ(lane.start()["ok"], true);
  lane.verb("say", {"one"});
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_end"; }));
  const std::vector<pid_t> pids = leftover_pids(sandbox.path("turn"));
  ASSERT_EQ(pids.size(), 3u);
  const pid_t first = (*lane.started(1))["pid"].get<pid_t>();
  expect_answer(lane.verb("say", {"two"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
  ASSERT_TRUE(lane.until_started(2));
  EXPECT_TRUE(wait_until([&] { return gone(first); }));
  for (const pid_t pid : pids) EXPECT_TRUE(wait_until([&] { return gone(pid); })) << pid;
}

// A per-turn tool whose turn leaves a daemon behind (forked twice, deaf to hang-up and
// termination): it is gone by the time the next turn's process starts, whether the next turn is
// asked for at once (it waits for the ending) or later (the ending did not wait for it).
TEST(LaneProcesses, WhatATurnLeftRunningIsEndedBeforeTheNextTurn) {
  const struct {
    const char* tool;
    const char* end_line;
  } tools[] = {
      {"grok", R"(print {"type":"end","sessionId":"g-1","stopReason":"end_turn"})"},
      {"sorl", R"(print {"v":2,"ts":"2024-05-06T07:08:12.010Z","session_id":"s-1","type":"session_end","stop":"end_turn","total_turns":1,"total_usage":[0,0,0,0,0]})"},
  };
  for (const auto& tool : tools) {
    for (const bool next_at_once : {true, false}) {
      SCOPED_TRACE(std::string(tool.tool) + (next_at_once ? ", next turn at once" : ", next turn later"));
      Sandbox sandbox;
      Lane lane(sandbox, tool.tool);
      const std::string pid_file = sandbox.path("left");
      const std::string probe_file = sandbox.path("probe");
      lane.script("leave " + pid_file + "\n" + tool.end_line + "\nexit 0\n", 1);
      // The next turn's process looks for the leftover first thing.
      lane.script("probe " + pid_file + " " + probe_file + "\n" + tool.end_line + "\nexit 0\n", 2);
      ASSERT_EQ(lane.start()["ok"], true);
      expect_answer(lane.verb("say", {"one"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
      std::optional<std::string> text;
      ASSERT_TRUE(wait_until([&] { return (text = read_file(pid_file)).has_value(); }));
      const pid_t left = static_cast<pid_t>(std::stol(*text));
      ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
      EXPECT_TRUE(lane.until_log("ending what the turn left running (1 process)"));
      if (!next_at_once) {
        EXPECT_TRUE(wait_until([&] { return gone(left); })) << "outlived its turn";
      }
      expect_answer(lane.verb("say", {"two"}), 0, {{"id", lane.id()}, {"ok", true}, {"op", "say"}});
      ASSERT_TRUE(wait_until([&] { return (text = read_file(probe_file)).has_value(); }));
      EXPECT_EQ(*text, "gone") << "the leftover ran on into the next turn";
    }
  }
}

TEST(LaneProcesses, WhatAToolLeftAndThenEndedIsReapedByTheHolder) {
  Sandbox sandbox;
  Lane lane(sandbox, "grok");
  const std::string file = sandbox.path("short");
  const std::string go = sandbox.path("go");
  // Left behind while the turn goes on; it ends when the test says so.
  lane.script("spawn sh -c 'echo $$ > " + file + ".tmp; mv " + file + ".tmp " + file +
              "; until [ -e " + go + " ]; do sleep 0.01; done' & exit 0\nhang\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const pid_t holder = lane.record()->at("holder_pid").get<pid_t>();
  lane.verb("say", {"go"});
  std::optional<std::string> text;
  ASSERT_TRUE(wait_until([&] { return (text = read_file(file)).has_value(); }));
  const pid_t left = static_cast<pid_t>(std::stol(*text));
  // Its parent gone, it is the holder's now; when it ends the holder reaps it.
  EXPECT_TRUE(wait_until([&] {
    const std::optional<ProcStat> stat = read_proc_stat(left);
    return stat && stat->parent == holder;
  })) << "not adopted by the holder";
  put_file(go, "");
  EXPECT_TRUE(wait_until([&] { return !read_proc_stat(left); })) << "left a zombie";
}

}  // namespace
}  // namespace ovix::test
