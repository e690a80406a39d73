/*
 * Checks the JSON lines a Claude lane sends to its tool: control requests, user turns and answers
 * to prompts. The claude_ builders that return JSON are compared as text, while
 * claude_startup_requests, lane_control_request and lane_write_json need a StdinPipe attached to
 * the lane first so that the written bytes can be read back. Request ids come from a counter kept
 * on the lane, so within a test each expected id depends on the calls before it.
 */
#include "hold/lanes/claude_control.h"

#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "hold/lanes/lane_stdin.h"
#include "hold/lanes/lane_test_support.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// The result of the write is dereferenced unchecked, so pass only values that can be written.
// Object keys come out in alphabetical order, because nlohmann::json keeps them sorted, and the
// expected strings follow that order.
std::string text(const Json& v) { return *json::write(v); }

TEST(ClaudeControl, StartUpRequestsAreNumberedAcrossTheLanesLife) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  test::StdinPipe stdin_pipe(lane);
  // With a model and an effort set, start-up sends three requests in a fixed order: initialize,
  // set_model, then the effort as a flag setting.
  lane_set_options(lane, "opus", {}, "high");
  claude_startup_requests(lane);
  EXPECT_EQ(stdin_pipe.take(),
            R"({"request":{"subtype":"initialize"},"request_id":"ovix-1","type":"control_request"})"
            "\n"
            R"({"request":{"model":"opus","subtype":"set_model"},"request_id":"ovix-2",)"
            R"("type":"control_request"})"
            "\n"
            R"({"request":{"settings":{"effortLevel":"high"},"subtype":"apply_flag_settings"},)"
            R"("request_id":"ovix-3","type":"control_request"})"
            "\n");

  // A later start of the process goes on counting; a lane without options sends only the first.
  lane_set_options(lane, {}, {}, {});
  claude_startup_requests(lane);
  EXPECT_EQ(stdin_pipe.take(),
            R"({"request":{"subtype":"initialize"},"request_id":"ovix-4","type":"control_request"})"
            "\n");
}

TEST(ClaudeControl, TheRequestsOfTheLaneOperations) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  test::StdinPipe stdin_pipe(lane);
  struct Case {
    const char* subtype;
    Json request;
    const char* line;
  } cases[] = {
      {"interrupt", Json::object(),
       R"({"request":{"subtype":"interrupt"},"request_id":"ovix-1","type":"control_request"})"},
      {"set_permission_mode", claude_permission_mode_request("plan"),
       R"({"request":{"mode":"plan","subtype":"set_permission_mode"},"request_id":"ovix-2",)"
       R"("type":"control_request"})"},
      {"set_model", claude_set_model_request("claude-x/1"),
       R"({"request":{"model":"claude-x/1","subtype":"set_model"},"request_id":"ovix-3",)"
       R"("type":"control_request"})"},
      {"apply_flag_settings", claude_effort_request("xhigh"),
       R"({"request":{"settings":{"effortLevel":"xhigh"},"subtype":"apply_flag_settings"},)"
       R"("request_id":"ovix-4","type":"control_request"})"},
  };
  // The rows share one lane, so their order fixes the ids ovix-1 to ovix-4, and a row put in the
  // middle renumbers those after it. The interrupt row passes an empty object, which shows that
  // lane_control_request adds the subtype itself.
  for (auto& c : cases) {
    const ControlSent sent = lane_control_request(lane, c.subtype, c.request);
    EXPECT_TRUE(sent.written);
    EXPECT_EQ(stdin_pipe.take(), std::string(c.line) + "\n");
  }
}

TEST(ClaudeControl, AFailedWriteStillUsesItsNumberAndSaysSo) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  ControlSent sent = lane_control_request(lane, "interrupt", Json::object());
  EXPECT_EQ(sent.request_id, "ovix-1");
  EXPECT_FALSE(sent.written);
  EXPECT_EQ(lane.last_error, std::nullopt);  // no input at all: not a failed write

  test::StdinPipe stdin_pipe(lane);
  // The lane now has a stdin, but nobody reads it, so the write itself fails. That sets
  // last_error, unlike the call above, and the number 2 is used up all the same.
  stdin_pipe.close_reader();
  sent = lane_control_request(lane, "interrupt", Json::object());
  EXPECT_EQ(sent.request_id, "ovix-2");
  EXPECT_FALSE(sent.written);
  EXPECT_EQ(lane.last_error, "write to the agent's stdin failed");
}

TEST(ClaudeControl, TheUserTurnLine) {
  // The newline in the text is escaped inside the JSON string. A raw one would split the turn,
  // since each message to the tool ends at a newline.
  EXPECT_EQ(text(claude_user_turn("see a/b \"q\"\n")),
            R"({"message":{"content":[{"text":"see a/b \"q\"\n","type":"text"}],)"
            R"("role":"user"},"type":"user"})");
}

TEST(ClaudeControl, PermissionDecisions) {
  struct Case {
    const char* answer;
    const char* request;
    const char* decision;
  } cases[] = {
      {"allow", R"({})", R"({"behavior":"allow"})"},
      {"Allow", R"({})", R"({"behavior":"deny","message":"denied by the viewer"})"},
      {"deny", R"({"message":"not that file"})", R"({"behavior":"deny","message":"not that file"})"},
      {"allow", R"({"updatedInput":{"command":"ls"},"message":"x"})",
       R"({"behavior":"allow","updatedInput":{"command":"ls"}})"},
      {"no", R"({"updatedInput":null})",
       R"({"behavior":"deny","message":"denied by the viewer","updatedInput":null})"},
  };
  // Only the exact word "allow" allows; "Allow" and "no" both deny. An updatedInput is carried
  // over in either case, even when null, whereas a message is used only in a denial, with a
  // default text if there is none.
  for (const auto& c : cases) {
    EXPECT_EQ(text(claude_permission_decision(c.answer, Json::parse(c.request))), c.decision)
        << c.answer << " " << c.request;
  }
}

TEST(ClaudeControl, QuestionDecisionsAnswerEveryQuestionWithTheAnswer) {
  const Json input = Json::parse(
      R"({"questions":[{"question":"Which db?","options":[{"label":"pg"}]},
                       {"question":"Why?"},"odd",{"question":3}]})");
  const PendingPromptEntry prompt{"r9", PromptKind::Question, input};
  // Each entry with a text question gets the same answer. The string "odd" and the entry whose
  // question is 3 get none, but both stay in the questions list unchanged.
  EXPECT_EQ(text(claude_prompt_decision(prompt, "pg", Json::object())),
            R"({"behavior":"allow","updatedInput":{"answers":{"Which db?":"pg","Why?":"pg"},)"
            R"("questions":[{"options":[{"label":"pg"}],"question":"Which db?"},)"
            R"({"question":"Why?"},"odd",{"question":3}]}})");

  // The viewer's own input wins over the kept one; without questions the answers are empty.
  EXPECT_EQ(text(claude_question_decision("x", Json::parse(R"({"updatedInput":{"a":1}})"), input)),
            R"({"behavior":"allow","updatedInput":{"a":1,"answers":{}}})");
  // An input that is not an object has no place for answers, so it is passed through as it is.
  EXPECT_EQ(text(claude_question_decision("x", Json::object(), Json("text"))),
            R"({"behavior":"allow","updatedInput":"text"})");
  EXPECT_EQ(text(claude_question_decision("x", Json::object(), nullptr)),
            R"({"behavior":"allow","updatedInput":null})");

  // The prompt's kind picks the decision: for a permission the word "allow" is a verdict, where a
  // question would take it as the answer text.
  const PendingPromptEntry permission{"r1", PromptKind::Permission, nullptr};
  EXPECT_EQ(text(claude_prompt_decision(permission, "allow", Json::object())),
            R"({"behavior":"allow"})");
}

TEST(ClaudeControl, TheAnswerLineGoesToTheTool) {
  AgentLane lane = test::fixed_lane(Vendor::Claude);
  test::StdinPipe stdin_pipe(lane);
  // The outer subtype is "success" even for a denial, because it says that the request was
  // answered; the verdict sits in the inner response.
  ASSERT_TRUE(lane_write_json(lane, claude_answer("req-1", claude_permission_decision("deny", {}))));
  EXPECT_EQ(stdin_pipe.take(),
            R"({"response":{"request_id":"req-1","response":{"behavior":"deny",)"
            R"("message":"denied by the viewer"},"subtype":"success"},"type":"control_response"})"
            "\n");
}

}  // namespace
}  // namespace ovix
