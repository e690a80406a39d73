/*
 * Checks how an agent session is matched with its transcript: the path of the transcript file, the
 * API error in the last lines of it, and the fields built from a session record and that error.
 * The newest user or assistant line decides whether there is an error to report, and fields puts
 * what apiError finds under "api_error". One constant error line serves the first two tests.
 */
#include "core/transcript/claude_join.h"

#include <gtest/gtest.h>

namespace mox::ClaudeJoin {
namespace {

using Json = nlohmann::json;

const std::string kErrorLine =
    R"({"type":"assistant","isApiErrorMessage":true,"error":"rate_limit","apiErrorStatus":429,)"
    R"("timestamp":"2025-06-01T10:20:30.123Z","message":{"content":[{"type":"text","text":"API Error: 429 too many requests"}]}})";

TEST(ClaudeJoin, Fields) {
  // Without a session record the result is empty, even though the transcript holds an error.
  EXPECT_EQ(fields(std::nullopt, kErrorLine, false), Json::object());
  EXPECT_EQ(fields(Json{{"status", "busy"}, {"waitingFor", "approval"}}, std::nullopt, false),
            (Json{{"claude_status", "busy"}, {"waiting_for", "approval"}}));
  EXPECT_EQ(fields(Json{{"status", 3}}, std::nullopt, false), Json::object());
  EXPECT_EQ(fields(Json{{"status", "idle"}}, kErrorLine + "\n", false)["api_error"]["status"], 429);
}

TEST(ClaudeJoin, ApiErrorOfTheNewestExchange) {
  const Json expected = {{"error", "rate_limit"},
                         {"status", 429},
                         {"ts", "2025-06-01T10:20:30.123Z"},
                         {"text", "API Error: 429 too many requests"}};
  EXPECT_EQ(apiError(kErrorLine + "\n", false), expected);
  EXPECT_EQ(apiError(kErrorLine + "\n{\"type\":\"user\",\"message\":{}}\n", false), std::nullopt);
  // System lines, blank lines, broken JSON and a type that is not a string are passed over, so the
  // error before them still counts; the user message in the check above ends it.
  EXPECT_EQ(apiError(kErrorLine + "\n\n{\"type\":\"system\"}\nnot json\n{\"type\":7}\n", false), expected);
  EXPECT_EQ(apiError(R"({"type":"assistant","isApiErrorMessage":"true"})", false), std::nullopt);
  EXPECT_EQ(apiError(R"({"type":"user","isApiErrorMessage":true})", false), (Json{{"text", ""}}));
  EXPECT_EQ(apiError(R"({"type":"user","isApiErrorMessage":true,"apiErrorStatus":429.5,"message":{"content":"plain"}})", false),
            (Json{{"text", "plain"}}));
  EXPECT_EQ(apiError(R"({"type":"user","isApiErrorMessage":true,"message":{"content":[{"type":"image"},{"text":"second"}]}})", false),
            (Json{{"text", "second"}}));
  // A first element that is not an object leaves the text empty, although a later one has some.
  EXPECT_EQ(apiError(R"({"type":"user","isApiErrorMessage":true,"message":{"content":["x",{"text":"no"}]}})", false),
            (Json{{"text", ""}}));
  const Json long_text = {{"type", "assistant"}, {"isApiErrorMessage", true}, {"message", {{"content", std::string(1000, 'e')}}}};
  EXPECT_EQ((*apiError(long_text.dump(), false))["text"], std::string(400, 'e'));
  // With `truncated`, the first (possibly cut) line is dropped.
  EXPECT_EQ(apiError(kErrorLine + "\n", true), std::nullopt);
  EXPECT_EQ(apiError("cut-off tail\n" + kErrorLine, true), expected);
  EXPECT_EQ(apiError("", true), std::nullopt);
}

TEST(ClaudeJoin, TranscriptPaths) {
  EXPECT_EQ(transcriptPath("/Users/dev", "/Users/dev/my_app 2", "7f3e-a1"),
            "/Users/dev/.claude/projects/-Users-dev-my-app-2/7f3e-a1.jsonl");
  EXPECT_EQ(transcriptPath("/Users/dev", "/Users/dev/caf\xC3\xA9", "s"), "/Users/dev/.claude/projects/-Users-dev-caf-/s.jsonl");
  // A letter with its combining accent turns into one dash, and so does CR LF; the slash after the
  // accented letter adds the second dash of "caf--b".
  EXPECT_EQ(transcriptPath("/h", "/a/cafe\xCC\x81/b\r\nc", "s"), "/h/.claude/projects/-a-caf--b-c/s.jsonl");
  for (const std::string id : {"", "7f3e/../x", "a b", "7f3e_1"}) {
    EXPECT_EQ(transcriptPath("/h", "/w", id), std::nullopt) << id;
  }
}

}  // namespace
}  // namespace mox::ClaudeJoin
