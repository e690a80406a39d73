// What the end of a lane tool's process adds: a cancelled turn after an interrupt, the last line
// of the tool's standard error as an error, the log line; and a sorl turn that continued another
// session, said once.
#include "hold/lanes/lane_end.h"

#include <gtest/gtest.h>

#include <fstream>

#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_test_support.h"
#include "temp_dir.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

Json line_of(AgentLane& lane, const LaneEvent& event) {
  return Json::parse(agent_event_to_json(lane, event));
}

TEST(LastStderrLine, TheLastLineThatIsNotBlankTrimmedAndCut) {
  EXPECT_EQ(last_stderr_line("first\n  second \r\n\n \t\n"), "second");
  EXPECT_EQ(last_stderr_line("only"), "only");
  EXPECT_EQ(last_stderr_line(" \n\n"), std::nullopt);
  EXPECT_EQ(last_stderr_line(""), std::nullopt);
  EXPECT_EQ(last_stderr_line("bad \xff byte\n"), std::nullopt);
  const std::string long_line = std::string(150, 'a') + std::string(100, 'e') ;
  EXPECT_EQ(last_stderr_line(long_line), long_line.substr(0, 200));
  // Characters, not bytes: "é" is two bytes.
  std::string accents;
  for (int i = 0; i < 250; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(last_stderr_line(accents)->size(), 400u);
}

TEST(LastStderrLine, OnlyTheLogsTailIsRead) {
  TempDir dir;
  const std::string path = dir.path() + "/a.agent.log";
  EXPECT_EQ(agent_log_last_line(path), std::nullopt);
  std::ofstream(path) << std::string(200000, 'x') << "\nthe end\n";
  EXPECT_EQ(agent_log_last_line(path), "the end");
  // A line longer than the tail read is not quoted in part.
  std::ofstream(path, std::ios::trunc) << "start\n" << std::string(kAgentLogTail + 10, 'y');
  EXPECT_EQ(agent_log_last_line(path), std::nullopt);
}

TEST(LaneEndEvents, HowAnEndReads) {
  const auto line = [] { return std::optional<std::string>("boom"); };
  {
    AgentLane lane = fixed_lane(Vendor::Grok);
    lane.interrupted = true;
    const auto events = lane_end_events(lane, 128, line, fixed_time);
    ASSERT_EQ(events.size(), 1u);
    const Json done = line_of(lane, events[0]);
    EXPECT_EQ(done["type"], "turn_complete");
    EXPECT_EQ(done["stop"], "cancelled");
    EXPECT_EQ(done["provider"], "grok");
    EXPECT_EQ(done["model"], "");
    EXPECT_EQ(done["cost_basis"], "interrupted by a viewer; grok exited 128");
    EXPECT_EQ(done["session_id"], kPlaceholder);
    EXPECT_FALSE(lane.interrupted);
    EXPECT_EQ(lane.last_error, std::nullopt);
  }
  {
    // A tool that reported its end needs no cancelled turn, interrupted or not.
    AgentLane lane = fixed_lane(Vendor::Grok);
    adapter_decode_line(lane.adapter, R"({"type":"end","sessionId":"g","stopReason":"end_turn"})");
    lane.interrupted = true;
    EXPECT_TRUE(lane_end_events(lane, 128, line, fixed_time).empty());
  }
  {
    AgentLane lane = fixed_lane(Vendor::Codex);
    const auto events = lane_end_events(lane, 0, line, fixed_time);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(line_of(lane, events[0])["message"],
              "codex exited 0 before ending its session; last stderr line: boom");
    EXPECT_EQ(lane.last_error, "codex exited 0 before ending its session; last stderr line: boom");
    EXPECT_EQ(lane_exit_log_line(lane, 0),
              "agent exited 0: codex exited 0 before ending its session; last stderr line: boom");
  }
  {
    // After events, an exit with 0 is the tool's normal end; a per-turn lane drops its prompts.
    AgentLane lane = fixed_lane(Vendor::Sorl);
    lane.pending_prompts.push_back({"p1", PromptKind::Permission, nullptr});
    agent_event_to_json(lane, lane_made_event(lane, agent::AssistantText{"hi"}, fixed_time));
    EXPECT_TRUE(lane_end_events(lane, 0, line, fixed_time).empty());
    EXPECT_TRUE(lane.pending_prompts.empty());
    EXPECT_EQ(lane_exit_log_line(lane, 0), "agent exited 0 (turn done)");
    const auto failed = lane_end_events(lane, 2, [] { return std::optional<std::string>(); }, fixed_time);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(line_of(lane, failed[0])["message"],
              "sorl exited 2 before ending its session; last stderr line: ");
  }
}

TEST(SorlSessionLook, AnotherSessionIsSaidOncePerLane) {
  AgentLane lane = fixed_lane(Vendor::Sorl);
  const auto look = [&](const char* line) { return sorl_session_look(lane, Json::parse(line), fixed_time); };
  // No session of the lane's yet: the first one named is the lane's.
  EXPECT_FALSE(look(R"({"session_id":"s-1"})"));
  adapter_decode_line(lane.adapter, R"({"v":2,"ts":"T","session_id":"s-1","type":"user_message","content":"x"})");
  EXPECT_FALSE(look(R"({"session_id":"s-1"})"));
  EXPECT_FALSE(look(R"({"session_id":""})"));
  EXPECT_FALSE(look(R"({"session_id":5})"));
  const auto error = look(R"({"session_id":"s-2"})");
  ASSERT_TRUE(error);
  const Json event = line_of(lane, *error);
  EXPECT_EQ(event["session_id"], "s-2");
  EXPECT_TRUE(event["message"].get<std::string>().starts_with("sorl continued session s-2, not this lane's s-1: "));
  EXPECT_EQ(lane.last_error, event["message"]);
  EXPECT_FALSE(look(R"({"session_id":"s-3"})"));
}

}  // namespace
}  // namespace ovix::test
