/*
 * Covers the path of a hold from the gate's JSON to a decision. read() and parse() turn the
 * document into Hold values, whose who(), kind() and deadline() supply what is shown, and
 * decideCommand() builds the argument list that runs a shell script around the gate tool. The last
 * test runs that script against a fake tool to check its messages and that the hold's text is
 * never executed.
 */
#include "core/approvals/ulvet_gate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common/runner.h"
#include "temp_dir.h"

namespace mox::UlvetGate {
namespace {

std::string doc(std::string_view holds) {
  return R"({"schema":"ulvet.gate/1","holds":[)" + std::string(holds) + "]}";
}

// The schema must match exactly and the holds list must be present. An entry that is not an
// object, here the 3, refuses the whole document even though H1 beside it is good.
TEST(UlvetGate, DocumentLevelRefusals) {
  EXPECT_EQ(read(R"({"schema":"ulvet.gate/2","holds":[]})"), std::nullopt);
  EXPECT_EQ(read(R"({"holds":[]})"), std::nullopt);
  EXPECT_EQ(read(doc(R"({"id":"H1","detail":"x"},3)")), std::nullopt);
  EXPECT_EQ(read(R"({"schema":"ulvet.gate/1"})"), std::nullopt);
  EXPECT_EQ(read("[]"), std::nullopt);
  EXPECT_EQ(read("nope"), std::nullopt);
}

// Entries with a status of approved or expired are left out without being counted. The 7 dropped
// are five bad ids (no digits, a small h, an X, a g, and 40 digits) plus H5 without a detail and
// H6 with a number for one. An empty detail and a status that is not a string are both accepted.
TEST(UlvetGate, PendingEntriesAndDrops) {
  const auto got = read(doc(R"(
    {"id":"H1","detail":"a","status":"approved"},
    {"id":"H2","detail":"b","status":"expired"},
    {"id":"H3","detail":"c"},
    {"id":"H4","detail":"d","status":7},
    {"id":"H","detail":"x"},{"id":"h12","detail":"x"},{"id":"X12","detail":"x"},
    {"id":"H12g","detail":"x"},{"id":"H1234567890123456789012345678901234567890","detail":"x"},
    {"id":"H0","detail":""},{"id":"Habc123","detail":"e","layer":2,"client":"  claude  "},
    {"id":"H5"},{"id":"H6","detail":5},{"id":"H7","detail":"x","status":"pending","layer":true}
  )"));
  ASSERT_TRUE(got);
  std::vector<std::string> ids;
  for (const Hold& h : got->holds) ids.push_back(h.id);
  EXPECT_THAT(ids, ::testing::ElementsAre("H3", "H4", "H0", "Habc123", "H7"));
  EXPECT_EQ(got->dropped, 7);
  EXPECT_EQ(got->holds[3].who(), "SAYS CLAUDE");
  EXPECT_EQ(got->holds[3].kind(), "REQUEST");
  // H7 has true as its layer, which reads as layer 1 and so as an ACTION; layer 2 is a REQUEST.
  EXPECT_EQ(got->holds[4].layer, 1);
  EXPECT_EQ(got->holds[4].kind(), "ACTION");
}

// A layer 2 hold without expires_at ends 120 seconds after its creation, and a given expires_at
// takes precedence. H3 has no layer and gets no deadline. H4's time cannot be read, so created is
// empty but the hold itself is kept.
TEST(UlvetGate, TimesAndDeadlines) {
  const auto got = parse(doc(R"(
    {"id":"H1","detail":"a","layer":2,"created":"2025-03-01T09:30:05Z"},
    {"id":"H2","detail":"b","layer":2,"created":"2025-03-01T09:30:05.250Z","expires_at":"2025-03-01T10:00:00Z"},
    {"id":"H3","detail":"c","created":"2025-03-01T09:30:05Z"},
    {"id":"H4","detail":"d","layer":2,"created":"2025-03-01 09:30"}
  )"));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0].deadline(), 1740821405.0 + 120);
  EXPECT_EQ((*got)[1].created, 1740821405.25);
  EXPECT_EQ((*got)[1].deadline(), 1740823200.0);
  EXPECT_EQ((*got)[2].deadline(), std::nullopt);
  EXPECT_EQ((*got)[3].created, std::nullopt);
}

TEST(UlvetGate, Who) {
  for (const auto& client : std::vector<std::optional<std::string>>{std::nullopt, "mcp-unknown", "   "}) {
    Hold h;
    h.client = client;
    EXPECT_EQ(h.who(), "UNKNOWN AGENT");
  }
  Hold h;
  // The literal is split because a hex escape takes every hex digit that follows, so the "e" would
  // become part of it. The sharp s must turn into two letters, which upper-casing byte by byte
  // cannot do.
  h.client = "stra\xc3\x9f" "e";
  EXPECT_EQ(h.who(), "SAYS STRASSE");
}

TEST(UlvetGate, IdsDecisionsAndAges) {
  EXPECT_TRUE(validID("H0"));
  EXPECT_TRUE(validID("HabcDEF"));
  EXPECT_FALSE(validID("H\xef\xbc\x91"));  // a full-width digit
  EXPECT_EQ(decisionFromRaw("approve"), Decision::approve);
  EXPECT_EQ(decisionFromRaw("Deny"), std::nullopt);
  // Ages are cut down to whole units, never rounded up: 3599 seconds is 59 m and 86399 is 23 h. A
  // negative age, as from clocks that disagree, shows as 0 s.
  const std::vector<std::pair<double, std::string>> ages = {
      {-5, "0 s"}, {59.9, "59 s"}, {60, "1 m"}, {3599, "59 m"}, {3600, "1 h"}, {86399, "23 h"}, {86400, "1 d"}};
  for (const auto& [seconds, text] : ages) EXPECT_EQ(age(seconds), text) << seconds;
}

TEST(UlvetGate, DecideCommand) {
  EXPECT_EQ(decideScript.size(), 308u);
  Hold hold;
  hold.id = "H1f";
  hold.layer = 2;
  hold.detail = "rm -rf\nthere" + std::string(1000, 'x');
  const auto argv = decideCommand("/opt/ulvet", Decision::deny, hold);
  ASSERT_TRUE(argv);
  ASSERT_EQ(argv->size(), 8u);
  EXPECT_EQ((*argv)[4], "deny");
  EXPECT_EQ((*argv)[5], "H1f");
  // The detail is 1012 characters with a line break in it. printable() makes the break a space and
  // cuts the result to 300 bytes, and the kind is put in front after that cut.
  EXPECT_EQ((*argv)[6], "REQUEST \u00b7 " + printable(hold.detail));
  EXPECT_TRUE((*argv)[6].starts_with("REQUEST \u00b7 rm -rf there"));
  EXPECT_EQ(printable(hold.detail).size(), 300u);
  // An id that fails the check yields no command at all, so the caller has to test the result
  // before using it.
  hold.id = "H1;x";
  EXPECT_EQ(decideCommand("/opt/ulvet", Decision::approve, hold), std::nullopt);
  EXPECT_FALSE(touchIdAvailable());
}

// The script run for real against a fake gate tool that records its arguments and answers with
// the status it is told. The first run is the whole script; the others leave out its closing
// pause (it only keeps the window open), so the test waits for it once.
TEST(UlvetGate, ScriptRunsWithAFakeTool) {
  ovix::test::TempDir dir;
  const std::string tool = dir / "ulvet";
  // "$0" is the tool's own path, so the recorded arguments and the status to exit with lie beside
  // it as ulvet.args and ulvet.status.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit \"$(cat \"$0.status\")\"\n";
  FILE* f = std::fopen(tool.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  ::chmod(tool.c_str(), 0700);
  Hold hold;
  hold.id = "H2a";
  // If the shell expanded this text, touch would create "pwned" in the working directory, which is
  // set to dir below.
  hold.detail = "push to main; $(touch pwned)";
  hold.client = "codex";
  for (const auto& [status, outcome] : std::vector<std::pair<std::string, std::string>>{
           {"0", "DONE: ulvet took the decision."},
           {"5", "NOT DECIDED: Touch ID was cancelled or refused. The hold is still waiting."},
           {"7", "NOT DECIDED: ulvet exited 7."}}) {
    f = std::fopen((tool + ".status").c_str(), "w");
    std::fputs(status.c_str(), f);
    std::fclose(f);
    std::vector<std::string> argv = *decideCommand(tool, Decision::approve, hold);
    // Must hold before the next step, which cuts the script by the length of this ending without
    // looking at what it removes.
    ASSERT_TRUE(argv[2].ends_with("\nsleep 5"));
    if (status != "0") argv[2].resize(argv[2].size() - std::string_view("\nsleep 5").size());
    RunRequest request;
    request.command.argv = argv;
    request.command.cwd = dir.path();
    request.timeout = 30;
    const RunResult run = mox::run(request);
    // The script itself succeeds even when the tool exits with 5 or 7; the failure is told in the
    // printed text alone.
    EXPECT_TRUE(run.ok());
    EXPECT_EQ(run.out, "APPROVE H2a\nACTION \u00b7 push to main; $(touch pwned)\nSAYS CODEX\n\n\n" +
                           outcome + "\n");
  }
  std::FILE* args = std::fopen((tool + ".args").c_str(), "r");
  ASSERT_NE(args, nullptr);
  char buffer[256] = {};
  std::fread(buffer, 1, sizeof buffer - 1, args);
  std::fclose(args);
  // Each run overwrites the file, so this is what the last one passed: the decision and the id,
  // but not the detail.
  EXPECT_STREQ(buffer, "gate\napprove\nH2a\n");
  EXPECT_NE(::access((dir / "pwned").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace mox::UlvetGate
