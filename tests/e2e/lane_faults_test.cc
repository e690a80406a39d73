// Lanes whose tool misbehaves: one that exits at once, one that prints garbage, one that hangs
// and ignores the hang-up, one that closes its output but runs on, one that stops reading its
// input, one that prints fast and exits at once, and one that floods the lane with large events
// without end. None of them loses the session: the lane keeps serving events, and `end` ends it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/child_processes.h"
#include "e2e/lane_fixture.h"
#include "e2e/session_files.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// The CPU time a process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

class LaneFaults : public ::testing::Test {
 protected:
  Sandbox sandbox;
};

TEST_F(LaneFaults, AToolThatExitsAtOnceLeavesItsLastStderrLine) {
  Lane lane(sandbox, "claude");
  lane.script("stderr fatal: not logged in\nexit 1\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const std::string message =
      "claude exited 1 before ending its session; last stderr line: fatal: not logged in";
  const auto error = lane.until_event([](const Json& e) { return e["type"] == "error"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"], message);
  EXPECT_EQ((*error)["seq"], 1);
  EXPECT_TRUE(lane.until_log("agent exited 1: " + message));
  const auto rec = lane.until_record([](const Json& r) { return r.contains("exit_code"); });
  ASSERT_TRUE(rec);
  EXPECT_EQ((*rec)["exit_code"], 1);
  EXPECT_EQ((*rec)["agent_pid"], 0);

  // The lane lives on: a turn starts the tool again.
  const RunResult said = lane.verb("say", {"hello"});
  EXPECT_EQ(said.exit_code, 0) << said.out;
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "error" && e["seq"] == 2; }));
}

TEST_F(LaneFaults, GarbageIsCountedAndTheLaneGoesOn) {
  Lane lane(sandbox, "claude");
  lane.script("print this is not json\nprint \xff\xfe{\nprint {\"type\":\"mystery\",\"x\":1}\nprint  \t \n"
              "print {\"type\":\"assistant\",\"message\":{\"content\":[]}}\n"
              "print {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-g\",\"cwd\":\"/w\"}\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const auto start = lane.until_event([](const Json& e) { return e["type"] == "session_start"; });
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["seq"], 1);
  const auto rec = lane.until_record([](const Json& r) { return r["unknown"] == 3; });
  ASSERT_TRUE(rec) << lane.record()->dump();
  EXPECT_EQ((*rec)["unknown_types"], Json::array({"(unparseable)", "mystery"}));
}

TEST_F(LaneFaults, AToolThatHangsAndIgnoresTheHangUpIsStillEnded) {
  Lane lane(sandbox, "codex");
  lane.script("on HUP ignore\nhang\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const RunResult models = lane.verb("models");
  EXPECT_EQ(models.exit_code, 3);
  EXPECT_EQ(Lane::answer(models)["reason"], "codex has not answered model/list yet; retry");
  // No thread yet: the turn is kept for it.
  EXPECT_EQ(lane.verb("say", {"hi"}).exit_code, 0);
  ASSERT_TRUE(lane.until_started(1));
  const pid_t tool = (*lane.started(1))["pid"].get<pid_t>();
  const RunResult ended = lane.hold({"end", lane.id()});
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(ended.out, "ended " + lane.id() + "\n");
  EXPECT_FALSE(exists(lane.file(".json")));
  EXPECT_FALSE(exists(lane.file(".sock")));
  EXPECT_TRUE(wait_until([&] { return ::kill(tool, 0) != 0; }));
}

TEST_F(LaneFaults, OutputThatEndsWhileTheToolRunsCostsNothingUntilItExits) {
  Lane lane(sandbox, "claude");
  lane.script("expect \"subtype\":\"initialize\"\n"
              "print {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-e\",\"cwd\":\"/w\"}\n"
              "close-stdout\nstderr closed my output\nhang\n");
  ASSERT_EQ(lane.start()["ok"], true);
  ASSERT_TRUE(lane.until_event([](const Json& e) { return e["type"] == "session_start"; }));
  const pid_t holder = lane.record()->at("holder_pid").get<pid_t>();
  // Once the output has ended the holder does not look at it again: a second of it costs the
  // holder far less than a second of CPU.
  const long before = cpu_ticks(holder);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(cpu_ticks(holder) - before, 30);
  EXPECT_EQ(lane.verb("say", {"still", "there?"}).exit_code, 0);

  // When the tool then dies, its end is reported.
  ::kill((*lane.started(1))["pid"].get<pid_t>(), SIGKILL);
  const auto error = lane.until_event([](const Json& e) { return e["type"] == "error"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["message"],
            "claude exited 128 before ending its session; last stderr line: closed my output");
}

TEST_F(LaneFaults, AToolThatStopsReadingDoesNotHoldTheHolder) {
  Lane lane(sandbox, "claude");
  lane.script("print {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c-r\",\"cwd\":\"/w\"}\nhang\n");
  ASSERT_EQ(lane.start()["ok"], true);
  // Each turn is far more than the pipe holds; the holder keeps what the tool has not taken.
  const std::string chunk(100 * 1024, 'x');
  for (int i = 0; i < 3; ++i) {
    const RunResult said = lane.verb("say", {chunk, chunk, chunk});
    EXPECT_EQ(said.exit_code, 0) << said.out;
  }
  const auto start = lane.until_event([](const Json& e) { return e["type"] == "session_start"; });
  EXPECT_TRUE(start);
  EXPECT_EQ(lane.hold({"end", lane.id()}).exit_code, 0);
}

TEST_F(LaneFaults, WhatAToolPrintsJustBeforeItExitsIsNeverLost) {
  Lane lane(sandbox, "grok");
  std::string burst;
  for (int i = 0; i < 3000; ++i) burst += "print {\"type\":\"text\",\"data\":\"" + std::to_string(i) + "\"}\n";
  lane.script(burst + "print {\"type\":\"end\",\"sessionId\":\"g-b\",\"stopReason\":\"end_turn\"}\nexit 0\n", 1);
  lane.script("print-raw {\"type\":\"text\",\"data\":\"tail without a line feed\"}\nexit 0\n", 2);
  ASSERT_EQ(lane.start()["ok"], true);
  lane.verb("say", {"go"});
  ASSERT_TRUE(lane.until_log("agent exited 0 (turn done)"));
  // user_message, session_start, 3000 deltas, turn_complete, session_end.
  const std::vector<Json> log = lane.event_log();
  ASSERT_EQ(log.size(), 3004u);
  EXPECT_EQ(log[2]["delta"], "0");
  EXPECT_EQ(log[3001]["delta"], "2999");
  EXPECT_EQ(log.back()["seq"], 3004);
  // The lane keeps the last 2000 for viewers.
  const std::vector<Json> kept = lane.events();
  ASSERT_EQ(kept.size(), 2000u);
  EXPECT_EQ(kept.front()["seq"], 1005);

  lane.verb("say", {"again"});
  const auto tail = lane.until_event(
      [](const Json& e) { return e.value("delta", "") == "tail without a line feed"; });
  ASSERT_TRUE(tail);
}

TEST_F(LaneFaults, EndEndsALaneInTheMiddleOfAFloodOfLargeEvents) {
  Lane lane(sandbox, "grok");
  // Tool calls of about 1 MiB, each an object of many small members (the costliest kind to
  // read), printed again and again for as long as the tool lives.
  const std::string calls = sandbox.path("calls.jsonl");
  {
    std::ofstream out(calls);
    for (int call = 0; call < 4; ++call) {
      out << R"({"type":"tool_call","toolCallId":"c)" << call << R"(","toolName":"edit","rawInput":{)";
      for (int member = 0; member < 40000; ++member) {
        out << (member ? "," : "") << "\"k" << member << R"(":[)" << member % 1000 << R"(,"word",true])";
      }
      out << "}}\n";
    }
  }
  lane.script("flood " + calls + "\n");
  ASSERT_EQ(lane.start()["ok"], true);
  const pid_t holder = lane.record()->at("holder_pid").get<pid_t>();
  EXPECT_EQ(lane.verb("say", {"go"}).exit_code, 0);
  ASSERT_TRUE(lane.until_started(1));
  const pid_t tool = (*lane.started(1))["pid"].get<pid_t>();
  // The tool's output pipe holds much of an event, so the tool is not stopped every 64 KiB to
  // wait for the holder (as much as this system lets a pipe hold, if that is less).
  const std::string max_text = read_file("/proc/sys/fs/pipe-max-size").value_or("0");
  const int most = std::min(512 << 10, std::atoi(max_text.c_str()));
  EXPECT_GE((*lane.started(1))["stdout_pipe_size"].get<int>(), most);
  // Well into the flood: the lane keeps 32 MiB of events for every viewer that connects, `end`
  // included.
  ASSERT_TRUE(lane.until_record([](const Json& r) { return r["seq"].get<int>() > 40; },
                                std::chrono::seconds(120)));
  // A viewer follows the flood, taking everything as it comes, until the holder closes it.
  Conn follower = lane.connect();
  std::thread following([fd = follower.fd()] {
    std::vector<char> buf(1 << 20);
    while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
    }
  });

  const RunResult ended = lane.hold({"end", lane.id()});
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(ended.out, "ended " + lane.id() + "\n");
  EXPECT_FALSE(exists(lane.file(".json")));
  EXPECT_FALSE(exists(lane.file(".sock")));
  // Gone for good, or ended and waiting for this process (their subreaper) to reap it.
  EXPECT_TRUE(wait_until([&] { return !process_runs(holder); }));
  EXPECT_TRUE(wait_until([&] { return !process_runs(tool); }));
  following.join();
}

}  // namespace
}  // namespace ovix::test
