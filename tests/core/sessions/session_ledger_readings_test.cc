/*
 * Tables of small inputs pin down what four SessionLedger functions read out of text and records:
 * a label, whether a run started headless, whether it ended with an exit command, and whether a
 * holder's record shows a clean end. Each test walks its table and compares one result per row, so
 * the cases share no state and their order is free. The helpers build transcripts as one JSON
 * object per line, while damaged or odd rows are written out as raw strings because a serializer
 * could not produce them.
 */
#include <gtest/gtest.h>

#include "base/text/internet_time.h"
#include "core/sessions/session_ledger.h"

namespace mox {
namespace {

using Json = nlohmann::json;

// dump() escapes a line feed inside the text, so a title of several lines still fills one row.
// U+0085, U+2028 and U+2029 stay as raw bytes, so the line-break case also needs rows to be split
// without breaking at those characters.
std::string title(const std::string& text) { return Json{{"type", "ai-title"}, {"aiTitle", text}}.dump(); }
std::string prompt(const std::string& text) {
  return Json{{"type", "last-prompt"}, {"lastPrompt", text}}.dump();
}
// Every row gets a line feed, the last one too. Cases about a cut-off or unterminated last line
// therefore append to the result or skip this helper.
std::string lines(std::initializer_list<std::string> rows) {
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// A neutral row for all the tests: it has no title, prompt, entry point or exit command. Adding
// one here would change the "neither", "no such row" and "no exit" cases.
const std::string kUser =
    R"({"type":"user","message":{"role":"user","content":"fix the build"},"uuid":"1"})";

TEST(LedgerReadings, Label) {
  struct Case {
    const char* what;
    std::string transcript;
    // nullopt and the empty text are different answers: a title of three spaces gives "", a
    // transcript with no title or prompt gives nullopt.
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the last title wins over prompts",
       lines({prompt("p1"), title("First"), kUser, title("Second"), prompt("p2")}), "Second"},
      {"only prompts: the last one", lines({prompt("p1"), kUser, prompt("p2")}), "p2"},
      {"neither", lines({kUser, kUser}), std::nullopt},
      {"an empty title does not undo an earlier one", lines({title("Kept"), title("")}), "Kept"},
      {"an empty title is none", lines({title(""), prompt("asked")}), "asked"},
      {"another type quoting the marker contributes nothing",
       lines({title("Real"), R"({"type":"note","text":"\"ai-title\"","aiTitle":"Fake"})"}), "Real"},
      {"a broken title row is passed over", lines({prompt("p"), R"({"type":"ai-title","aiTitle":"x")"}), "p"},
      {"a line that is not an object passes", lines({R"(["ai-title"])", "\"ai-title\"", prompt("p")}), "p"},
      {"a cut-off last line", lines({title("Whole")}) + R"({"type":"ai-title","aiTitle":"Cu)", "Whole"},
      {"no line feed at the end", title("Only"), "Only"},
      {"CR LF lines", title("Crlf") + "\r\n" + kUser + "\r\n", "Crlf"},
      {"a title that is not a string", lines({prompt("p"), R"({"type":"ai-title","aiTitle":5})"}), "p"},
      {"a prompt of two lines",
       lines({prompt("  fix the\n\nsecond  line \n")}), "fix the second  line"},
      {"every kind of line break", lines({title("a\u000Bb\u000Cc\rd\r\ne\u0085f\u2028g\u2029h")}),
       "a b c d e f g h"},
      {"a title of spaces is the empty text", lines({title("   ")}), ""},
      {"spaces of other kinds and tabs are trimmed", lines({title("\u00A0\t x \u3000")}), "x"},
      {"a title line holding both markers reads by its type",
       lines({prompt("p"), R"({"type":"ai-title","aiTitle":"T","note":"last-prompt"})"}), "T"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionLedger::label(c.transcript), c.want) << c.what;
}

TEST(LedgerReadings, StartedHeadless) {
  struct Case {
    const char* what;
    std::string head;
    // nullopt means that no row decided, which must stay distinct from false, the answer for a
    // first entry point of "cli".
    std::optional<bool> want;
  };
  const Case cases[] = {
      {"sdk-cli", lines({kUser, R"({"entrypoint":"sdk-cli","type":"user"})"}), true},
      {"the first entry point decides", lines({R"({"entrypoint":"cli"})", R"({"entrypoint":"sdk-cli"})"}), false},
      {"a row whose entry point is no string does not decide",
       lines({R"({"entrypoint":1})", R"({"entrypoint":"sdk-cli"})"}), true},
      {"a broken row does not decide", lines({R"({"entrypoint":"cli")", R"({"entrypoint":"sdk-cli"})"}), true},
      {"no such row", lines({kUser}), std::nullopt},
      {"an unquoted mention is not looked at", lines({R"({"text":"entrypoint sdk-cli"})"}), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionLedger::startedHeadless(c.head), c.want) << c.what;
}

TEST(LedgerReadings, EndedWithExit) {
  // The result is dereferenced unchecked, so the literal must stay parseable, including its
  // fraction.
  const double since = *ovix::text::parse_internet_time("2025-03-01T14:05:09.000Z",
                                                        ovix::text::Fraction::required);
  // No line feed is added here; callers append it, and the case with two exits leaves the last one
  // unterminated.
  const auto exit_at = [](const char* stamp) {
    return Json{{"type", "user"},
                {"message", {{"content", "<command-name>/exit</command-name>"}}},
                {"timestamp", stamp}}
        .dump();
  };
  // Each round adds one row and one blank line. filler(11) leaves the exit as the 12th non-empty
  // line from the end, still found; filler(12) makes it the 13th, out of reach.
  const auto filler = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += kUser + "\n\n";  // empty lines are no lines
    return out;
  };
  struct Case {
    const char* what;
    std::string tail;
    std::optional<double> since;
    bool want;
  };
  // The bound is inclusive, and only a readable time before it rules an exit out: "yesterday" or a
  // bare non-JSON line still counts.
  const Case cases[] = {
      {"at since", exit_at("2025-03-01T14:05:09.000Z") + "\n", since, true},
      {"after since, without a fraction", exit_at("2025-03-01T14:06:00Z") + "\n", since, true},
      {"one second before since", exit_at("2025-03-01T14:05:08.000Z") + "\n", since, false},
      {"one second before, without since", exit_at("2025-03-01T14:05:08.000Z") + "\n", std::nullopt, true},
      {"a timestamp that is no date", exit_at("yesterday") + "\n", since, true},
      {"a line that is no object", "<command-name>/exit</command-name>\n", since, true},
      {"11 lines from the end", exit_at("2025-03-01T15:00:00Z") + "\n" + filler(11), since, true},
      {"12 lines from the end", exit_at("2025-03-01T15:00:00Z") + "\n" + filler(12), since, false},
      {"an earlier exit and a later one", exit_at("2025-03-01T14:00:00Z") + "\n" +
                                              exit_at("2025-03-01T15:00:00Z"), since, true},
      {"no exit", filler(3), std::nullopt, false},
      {"empty", "", std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionLedger::endedWithExit(c.tail, c.since), c.want) << c.what;
}

TEST(LedgerReadings, HolderEndedCleanly) {
  // Both fields matter, and the code must be a number equal to zero: 0.0 passes, while false and
  // "0" do not.
  const std::pair<const char*, bool> cases[] = {
      {R"({"state":"exited","exit_code":0})", true},
      {R"({"state":"exited","exit_code":0.0})", true},
      {R"({"state":"exited","exit_code":1})", false},
      {R"({"state":"exited","exit_code":false})", false},
      {R"({"state":"exited","exit_code":"0"})", false},
      {R"({"state":"exited"})", false},
      {R"({"state":"running","exit_code":0})", false},
      {R"({"exit_code":0})", false},
      {R"([{"state":"exited","exit_code":0}])", false},
  };
  for (const auto& [record, want] : cases) {
    EXPECT_EQ(SessionLedger::holderEndedCleanly(Json::parse(record)), want) << record;
  }
}

}  // namespace
}  // namespace mox
