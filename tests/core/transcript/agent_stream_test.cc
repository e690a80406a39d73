/*
 * Checks the helpers that cut, extract and label text from an agent transcript, comparing exact
 * output for chosen inputs. Many of them return std::nullopt for input they can't use, and the
 * tests keep that apart from an empty string, which clip and answer may return. The tests share no
 * state and can run in any order.
 */
#include "core/transcript/agent_stream.h"

#include <gtest/gtest.h>

namespace mox::AgentStream {
namespace {

using Json = nlohmann::json;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(AgentStream, Kinds) {
  for (Kind k : {Kind::sarn, Kind::says, Kind::tool, Kind::ask, Kind::fault, Kind::cmd}) {
    EXPECT_EQ(kindFromRaw(rawValue(k)), k);
  }
  EXPECT_EQ(rawValue(Kind::fault), "fault");
  EXPECT_EQ(kindFromRaw("SARN"), std::nullopt);
  EXPECT_EQ(kindFromRaw(""), std::nullopt);
}

TEST(AgentStream, Clip) {
  const std::string exact(16000, 'x');
  EXPECT_EQ(clip(exact), exact);
  EXPECT_EQ(clip(exact + "y"),
            exact + "\u2026 [+1 more characters \u2014 the full message is in the session transcript]");
  // Characters, not bytes: 16001 flags of two scalars each.
  const std::string flags = repeat("\U0001F1EB\U0001F1F7", 16001);
  // A flag takes 8 bytes of UTF-8, so the input is 128008 bytes long, yet it is just 1 character
  // over the limit of 16000.
  EXPECT_EQ(clip(flags), repeat("\U0001F1EB\U0001F1F7", 16000) +
                             "\u2026 [+1 more characters \u2014 the full message is in the session transcript]");
  EXPECT_EQ(clip(""), "");
}

TEST(AgentStream, PromptText) {
  EXPECT_EQ(sarn("  fix the tests \n"), "fix the tests");
  EXPECT_EQ(sarn("\n<command-name>/clear</command-name>"), std::nullopt);
  EXPECT_EQ(sarn("   "), std::nullopt);
  EXPECT_EQ(sarn("\u2029 a <b>"), "a <b>");
  EXPECT_EQ(sarn(std::string(16005, 'p'))->size(), 16000 + std::string("\u2026 [+5 more characters \u2014 the full message is in the session transcript]").size());
}

TEST(AgentStream, Tagged) {
  EXPECT_EQ(tagged("x <note> hello </note>", "note"), "hello");
  EXPECT_EQ(tagged("<note>  </note>", "note"), std::nullopt);
  EXPECT_EQ(tagged("</note> a <note>", "note"), std::nullopt);
  EXPECT_EQ(tagged("<note>a</note><note>b</note>", "note"), "a");
  EXPECT_EQ(tagged("<Note>a</Note>", "note"), std::nullopt);
  EXPECT_EQ(tagged("<note>\n multi\nline \n</note>", "note"), "multi\nline");
}

TEST(AgentStream, Image) {
  EXPECT_EQ(image({{"type", "image"}, {"source", {{"type", "base64"}, {"data", "QUJD"}}}}), "QUJD");
  // Each value breaks one condition: the source type, a string in data, an object as source, the
  // outer type, and an object at the top.
  for (const Json& none : {
           Json{{"type", "image"}, {"source", {{"type", "url"}, {"data", "QUJD"}}}},
           Json{{"type", "image"}, {"source", {{"type", "base64"}, {"data", 5}}}},
           Json{{"type", "image"}, {"source", "QUJD"}},
           Json{{"type", "text"}, {"source", {{"type", "base64"}, {"data", "QUJD"}}}},
           Json::array(),
       }) {
    EXPECT_EQ(image(none), std::nullopt) << none.dump();
  }
}

TEST(AgentStream, FirstLines) {
  // Blank lines are dropped and at most four lines are kept, so six lines give four and a "2 more"
  // line. CR LF counts as one break, which makes eight lines of the third input. A line of 201
  // characters becomes 199 plus the ellipsis, 200 in all.
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"a\n\n  \nb  ", "a\nb"},
      {"1\n2\n3\n4\n5\n6", "1\n2\n3\n4\n\u2026 2 more"},
      {"1\r\n2\r3\x0B" "4\x0C" "5\u0085" "6\u2028" "7\u2029" "8", "1\n2\n3\n4\n\u2026 4 more"},
      {"  indented\t \n", "  indented"},
      {std::string(200, 'w'), std::string(200, 'w')},
      {std::string(201, 'w'), std::string(199, 'w') + "\u2026"},
      {"", std::nullopt},
      {" \t\n\u3000\n", std::nullopt},
      {"1\n2\n3\n4", "1\n2\n3\n4"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstLines(c.in), c.out) << c.in;
}

TEST(AgentStream, Answer) {
  const std::string result = "User has answered your questions: \"Which file?\"=\"b.txt\". Continue.";
  EXPECT_EQ(answer(result, {"a.txt", "b.txt"}), "b.txt");
  EXPECT_EQ(answer(result, {"a.txt", "c.txt"}), std::nullopt);
  EXPECT_EQ(answer(result, {}), std::nullopt);
  EXPECT_EQ(answer("no answer here", {"a"}), std::nullopt);
  EXPECT_EQ(answer("\"q\"=\"unterminated", {"unterminated"}), std::nullopt);
  // An empty answer matches an empty option, so the result is "" and not nullopt.
  EXPECT_EQ(answer("\"q\"=\"\"", {""}), "");
}

TEST(AgentStream, SessionSummary) {
  // Later lines override earlier ones, so cwd ends as "/x", but the empty branch and effort, the
  // numeric version and the synthetic model replace nothing. The empty permission mode stands:
  // "plan" on the later system line does not count.
  const std::string jsonl =
      Json{{"type", "user"}, {"cwd", "/w"}, {"version", "2.0.1"}, {"gitBranch", "main"}, {"message", {{"model", "claude-opus-4-1"}}}}.dump() + "\n" +
      Json{{"type", "assistant"}, {"gitBranch", ""}, {"effort", "high"}, {"message", {{"model", "<synthetic>"}}}}.dump() + "\n" +
      Json{{"type", "permission-mode"}, {"permissionMode", ""}}.dump() + "\n" +
      Json{{"type", "system"}, {"permissionMode", "plan"}, {"effort", ""}, {"version", 3}, {"cwd", "/x"}}.dump() + "\n";
  Meta expected;
  expected.model = "claude-opus-4-1";
  expected.permissionMode = "";
  expected.branch = "main";
  expected.version = "2.0.1";
  expected.cwd = "/x";
  expected.effort = "high";
  EXPECT_EQ(meta(jsonl), expected);
  EXPECT_EQ(meta(rows(jsonl)), expected);
  EXPECT_EQ(meta(""), Meta{});
}

TEST(AgentStream, ModelLabel) {
  // A leading "claude" is left out, the next part is upper-cased, and up to two all-digit parts
  // follow, so the date in the first id is dropped. Empty parts and mixed ones such as "1a" are
  // skipped. With no name left, the whole id is upper-cased.
  struct Case {
    const char *id, *label;
  } cases[] = {
      {"claude-opus-4-1-20250805", "OPUS 4.1"}, {"claude-sonnet-4-5", "SONNET 4.5"}, {"gpt-5-codex", "GPT 5"},
      {"opus", "OPUS"}, {"claude", "CLAUDE"}, {"", ""}, {"Claude-Haiku-4-5-20251001", "HAIKU 4.5"},
      {"claude--", "CLAUDE--"}, {"--x--7-", "X 7"}, {"m-\xD9\xA3\xD9\xA4", "M \xD9\xA3\xD9\xA4"}, {"m-1a-22", "M 22"},
  };
  for (const Case& c : cases) EXPECT_EQ(modelLabel(c.id), c.label) << c.id;
}

}  // namespace
}  // namespace mox::AgentStream
