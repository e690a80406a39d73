/*
 * Checks how a session transcript, one JSON object per line, is condensed into short feed entries,
 * each with an optional time, a tag and a text. Tables first pin down the building blocks: first
 * line, tag, summary and result text. The last two tests then run whole transcripts through
 * entries() and pending(). The helpers build rows that share one default time stamp, and kTime is
 * that same instant in seconds, so an entry from such a row is expected at kTime.
 */
#include "core/transcript/agent_feed.h"

#include <gtest/gtest.h>

namespace mox::AgentFeed {
namespace {

using Json = nlohmann::json;

constexpr double kTime = 1748773230.123;  // 2025-06-01T10:20:30.123Z

// A null stamp leaves the time out of the row altogether, which must give an entry without a time.
// The newline at the end makes each result a complete row, so tests build a transcript by joining
// strings with +.
std::string row(const std::string& type, const Json& content, const char* stamp = "2025-06-01T10:20:30.123Z") {
  Json d = {{"type", type}, {"message", {{"content", content}}}};
  if (stamp != nullptr) d["timestamp"] = stamp;
  return d.dump() + "\n";
}

Json toolUse(const char* id, const char* name, const Json& input) {
  return {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}};
}

// isError is Json and not bool so that a test can pass a value of the wrong type, such as the
// string "true", which must not count as an error.
Json toolResult(const char* id, const Json& content, const Json& isError = false) {
  return {{"type", "tool_result"}, {"tool_use_id", id}, {"content", content}, {"is_error", isError}};
}

// Empty lines at the start are skipped, but a line of spaces counts as the first line and gives
// nothing, even with "hello" below it. The limit is 160 characters with the ellipsis included: 160
// stay as they are, while 200 become 159 and the ellipsis.
TEST(AgentFeed, FirstLine) {
  struct Case {
    std::optional<std::string> in, out;
  } cases[] = {
      {"\n\n  hello  \nworld", "hello"},
      {"   \nhello", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {std::string(200, 'x'), std::string(159, 'x') + "\u2026"},
      {std::string(160, 'x'), std::string(160, 'x')},
      {"a\u2028b", "a"},
      {"\r\n\x0B\x0C\u0085\u2029 \tlast\u3000", "last"},
      {"\u00A0x", "x"},  // a space separator is white space too
      {std::string(170, 'e') , std::string(159, 'e') + "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(firstLine(c.in), c.out) << c.in.value_or("(absent)");
  // Characters, not bytes: 170 accented letters cut to 159 and "…".
  std::string accented;
  // Each letter here is two code points, an e and a combining accent. A cut after 159 code points
  // would keep 79 accented letters and a bare e, so the count has to go by what a reader sees as
  // one character.
  for (int i = 0; i < 170; ++i) accented += "e\u0301";
  std::string expected;
  for (int i = 0; i < 159; ++i) expected += "e\u0301";
  EXPECT_EQ(firstLine(accented), expected + "\u2026");
}

// Names without a tag of their own are put in upper case and then cut to six characters, in that
// order. With the sharp s, "STRASSENBAHN" is cut to "STRASS"; cutting first would leave six
// letters that grow to the seven of "STRASSE".
TEST(AgentFeed, Tags) {
  struct Case {
    const char *name, *tag;
  } cases[] = {
      {"Bash", "BASH"}, {"Read", "READ"}, {"Edit", "EDIT"}, {"MultiEdit", "EDIT"}, {"NotebookEdit", "EDIT"},
      {"Write", "WRITE"}, {"Grep", "SCAN"}, {"Glob", "SCAN"}, {"WebFetch", "NET"}, {"WebSearch", "NET"},
      {"Agent", "CREW"}, {"Task", "CREW"}, {"mcp__files__read_text", "LINK"}, {"Scheduler", "SCHEDU"},
      {"ls", "LS"}, {"bash", "BASH"}, {"stra\u00DFenbahn", "STRASS"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tag(c.name), c.tag) << c.name;
}

// A field counts as present when it is a string, even an empty one. So an empty Bash description
// hides the command and ends in the fallback "shell", while the description 5 is passed over and
// the command is used. For mcp names the argument after the dot is limited to 60 characters,
// ellipsis included: 60 stay whole and 61 become 59 and the ellipsis. A numeric id is passed over
// for the path.
TEST(AgentFeed, Summaries) {
  struct Case {
    std::string name;
    Json input;
    std::string summary;
  } cases[] = {
      {"Bash", {{"command", "ls -la\npwd"}}, "ls -la"},
      {"Bash", {{"description", "Run the tests"}, {"command", "make"}}, "Run the tests"},
      {"Bash", {{"description", ""}, {"command", "ls"}}, "shell"},
      {"Bash", {{"description", 5}, {"command", "ls"}}, "ls"},
      {"Bash", Json::object(), "shell"},
      {"Read", {{"file_path", "/src/app/main.c"}}, "main.c"},
      {"Write", {{"file_path", "/src/app/"}}, "app"},
      {"Read", Json::object(), "Read"},
      {"Edit", {{"file_path", 3}}, "Edit"},
      {"Grep", {{"pattern", "fn \\w+\n"}}, "fn \\w+\n"},
      {"Glob", Json::object(), "Glob"},
      {"WebFetch", {{"url", "https://example.com/a"}}, "https://example.com/a"},
      {"WebFetch", Json::object(), "fetch"},
      {"WebSearch", Json::object(), "search"},
      {"Task", {{"description", "Find the parser"}}, "Find the parser"},
      {"Agent", {{"description", " \n "}}, "subagent"},
      {"mcp__files__read_text", {{"id", 7}, {"path", "notes/plan.md"}}, "files read text \u00B7 notes/plan.md"},
      {"mcp__files__read_text", Json::object(), "files read text"},
      {"mcp___x__", {{"url", std::string(61, 'u')}}, "x \u00B7 " + std::string(59, 'u') + "\u2026"},
      {"mcp__x", {{"query", std::string(60, 'q')}, {"id", "first"}}, "x \u00B7 first"},
      {"mcp__x", {{"query", std::string(60, 'q')}}, "x \u00B7 " + std::string(60, 'q')},
      {"Scheduler", {{"command", "x"}}, "Scheduler"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(c.name, c.input), c.summary) << c.name << " " << c.input.dump();
}

TEST(AgentFeed, ResultText) {
  const Json done = "done";
  // The image block has no text and is passed over, so the text comes from the second block. A
  // list that holds a bare string is different: it gives nothing at all, even when a good text
  // block follows.
  const Json list = Json::array({{{"type", "image"}}, {{"type", "text"}, {"text", "ok"}}});
  EXPECT_EQ(resultText(&done), "done");
  EXPECT_EQ(resultText(&list), "ok");
  for (const Json& none : {Json::array(), Json(42), Json::array({"x", {{"text", "ok"}}}), Json::array({{{"text", 1}}})}) {
    EXPECT_EQ(resultText(&none), std::nullopt) << none.dump();
  }
  EXPECT_EQ(resultText(nullptr), std::nullopt);
}

TEST(AgentFeed, Entries) {
  // The rows mix usable content with kinds that must leave no entry: a prompt starting with "<",
  // also after spaces, a thinking block, a system row, a line that is not JSON, and assistant
  // content that is a plain string instead of a list.
  const std::string transcript =
      Json{{"type", "ai-title"}, {"aiTitle", "First"}}.dump() + "\n" +
      row("user", "<command-name>/clear</command-name>") +
      row("user", "  fix the build\nplease") +
      row("assistant", Json::array({{{"type", "text"}, {"text", "\n\nDone."}}, {{"type", "tool_use"}, {"name", "Bash"}, {"input", {{"command", "make"}}}}})) +
      row("user", Json::array({toolResult("t", "", true), toolResult("t", "fine", false), toolResult("t", "x", "true")}), "2025-06-01T10:20:30Z") +
      row("user", Json::array({{{"type", "text"}, {"text", "  <system-reminder>"}}, {{"type", "text"}, {"text", " again\nmore"}},
                               {{"type", "tool_use"}}, {{"type", "thinking"}, {"thinking", "hm"}}})) +
      Json{{"type", "ai-title"}, {"aiTitle", "Second"}}.dump() + "\n" +
      Json{{"type", "ai-title"}, {"aiTitle", 5}}.dump() + "\n" +
      row("system", "ignored") + "not json\n" +
      Json{{"type", "assistant"}, {"message", "flat"}}.dump() + "\n" +
      row("assistant", "a string from the assistant gives nothing") +
      row("user", Json::array({toolResult("u", Json::array({{{"text", "boom\nline two"}}}), true)}), nullptr);

  const Feed feed = entries(transcript, 100);
  // The last title that is a string wins, so the later row with the title 5 does not replace
  // "Second".
  EXPECT_EQ(feed.title, "Second");
  // Two entries have no time for different reasons: the "tool error" row has a stamp without
  // fractional seconds, and the "boom" row has no stamp. The first also shows the fallback text
  // for an error with empty content.
  EXPECT_EQ(feed.entries, (std::vector<Entry>{
                              {kTime, "SARN", "fix the build"},
                              {kTime, "SAYS", "Done."},
                              {kTime, "BASH", "make"},
                              {std::nullopt, "FAULT", "tool error"},
                              {kTime, "SARN", "again"},
                              {kTime, "TOOL", "TOOL"},
                              {std::nullopt, "FAULT", "boom"},
                          }));
  // The limit keeps the newest entries, still in transcript order.
  EXPECT_EQ(entries(transcript, 2).entries, (std::vector<Entry>(feed.entries.end() - 2, feed.entries.end())));
  // A limit of zero or less gives no entries, but the title is still read.
  EXPECT_EQ(entries(transcript, 0), (Feed{"Second", {}}));
  EXPECT_EQ(entries(transcript, -3), (Feed{"Second", {}}));
  // The row form gives the same, and the title alone agrees.
  const auto rows = AgentStream::rows(transcript);
  EXPECT_EQ(entries(rows, 100), feed);
  EXPECT_EQ(title(rows), "Second");
  EXPECT_EQ(title({}), std::nullopt);
}

TEST(AgentFeed, Pending) {
  const std::string t1 = row("assistant", Json::array({toolUse("t1", "Bash", {{"command", "make"}})}));
  const std::string t2 = row("assistant", Json::array({toolUse("t2", "Read", {{"file_path", "/a/b.c"}})}));
  const std::string r1 = row("user", Json::array({toolResult("t1", "ok")}));
  const std::string r2 = row("user", Json::array({toolResult("t2", "ok")}));
  EXPECT_EQ(pending(t1 + r1), std::nullopt);
  // With both calls open, the newer one is reported. Once t2 has its result, the older t1 shows
  // again, so every open call has to be remembered and not just the latest.
  EXPECT_EQ(pending(t1 + t2), (Entry{kTime, "READ", "b.c"}));
  EXPECT_EQ(pending(t1 + t2 + r2), (Entry{kTime, "BASH", "make"}));
  EXPECT_EQ(pending(t1 + t2 + r1 + r2), std::nullopt);
  // A call that is used again after its result is open again.
  EXPECT_EQ(pending(t1 + r1 + t2 + r2 + t1), (Entry{kTime, "BASH", "make"}));
  // At 201 characters the question is longer than the 160 that firstLine() keeps, and it must
  // still come back whole.
  const std::string question = std::string(200, 'q') + "?";
  EXPECT_EQ(pending(row("assistant", Json::array({toolUse("q", "AskUserQuestion", {{"questions", Json::array({{{"question", question}}})}})}))),
            (Entry{kTime, "ASK", question}));
  // Without a question to show, the text falls back to the tool's name.
  EXPECT_EQ(pending(row("assistant", Json::array({toolUse("q", "Ask", {{"questions", Json::array()}})}))),
            (Entry{kTime, "ASK", "Ask"}));
  EXPECT_EQ(pending(row("assistant", Json::array({{{"type", "tool_use"}, {"name", "Bash"}}}))), std::nullopt);  // no id
  EXPECT_EQ(pending(row("user", "just words") + row("assistant", Json::array({{{"type", "text"}, {"text", "hi"}}}))), std::nullopt);
  EXPECT_EQ(pending(""), std::nullopt);
  // A CR LF pair splits no line here: two rows joined by it are one line that does not parse.
  std::string crlf = t1.substr(0, t1.size() - 1) + "\r\n" + t2;
  EXPECT_EQ(pending(crlf), std::nullopt);
}

}  // namespace
}  // namespace mox::AgentFeed
