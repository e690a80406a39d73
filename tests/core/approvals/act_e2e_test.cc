// `mox act` end to end: the test program that stands in for the `mox` command line, run in a
// home folder of its own with the fake key-store tool, a trust anchor naming the fake's key, a
// roster, an allowlist and a project folder registered with the worktree tool.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "approvals_fixture.h"
#include "base/clock.h"
#include "core/access/access.h"
#include "core/access/access_audit.h"
#include "core/approvals/act_command.h"
#include "core/approvals/action_entry.h"
#include "core/approvals/nonce_ledger.h"
#include "file_text.h"
#include "test_paths.h"

namespace mox::act_e2e_test {
namespace {

// The tests start this built program as a separate process, so they see only its output, its exit
// status and the files it leaves in the home folder.
const std::string kProgram = ovix::test::build_dir() + "/tests/programs/mox-act";
// Must stay equal, argument for argument, to the first entry SetUp writes to actions.toml. The
// digests the tests expect come from this copy, so a change to one alone breaks the listing and
// approval checks.
const ActionEntry kDeploy{"web", "deploy", {"sh", "-c", "echo ran >> runs.txt; echo deployed"}};

// The newline that ends a text adds no extra line, and an empty text gives no lines at all. The
// counting helpers below rely on that to report 0.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own home, so ledger, audit and run counts start from nothing. A test sets
// files, calls act, which waits for the program to end, and then reads the results back through
// the helpers.
class ActEndToEnd : public ::testing::Test {
 protected:
  test::Home home;

  void SetUp() override {
    // mkdir makes one level at a time, so each parent stands before its children in this list.
    for (const char* folder : {".config", ".config/mox", ".qiv", "src", "src/web"}) {
      ASSERT_EQ(::mkdir((home.dir / folder).c_str(), 0700), 0);
    }
    // This marker and the registry root below give project web its folder, src/web. Project api
    // gets no folder, which the "no folder" case depends on.
    test::writeFile(home.dir / "src/web/.qiv", "");
    test::writeFile(home.dir / ".qiv/registry.roots", "# roots\n~/src\n");
    // The order matters, because the list test expects the entries in file order. "broken" gives
    // an action that starts and then fails with 3, and api/deploy is allowed but has nowhere to
    // run.
    test::writeFile(home.dir / ".config/mox/actions.toml",
                    "[[action]]\nproject = \"web\"\nname = \"deploy\"\n"
                    "run = [\"sh\", \"-c\", \"echo ran >> runs.txt; echo deployed\"]\n"
                    "[[action]]\nproject = \"web\"\nname = \"broken\"\nrun = [\"sh\", \"-c\", \"exit 3\"]\n"
                    "[[action]]\nproject = \"api\"\nname = \"deploy\"\nrun = [\"true\"]\n");
    // The agent tag here is the proposer the program reports when a call passes no --proposer, so
    // its grant must cover web for the default approval to go through. The start day is worked out
    // at run time.
    test::writeFile(home.dir / ".config/mox/people.toml",
                    "[[people]]\nlogin = \"ana@example.com\"\nrole = \"viewer\"\nprojects = [\"web\"]\n\n"
                    "[[agents]]\ntag = \"tag:roruvov\"\nprojects = [\"web\"]\nsince = \"" +
                        Access::day(ovix::now_epoch_secs()) + "\"\n");
    test::writeFile(home.dir / "anchor", test::anchorText(), 0644);
  }

  // Runs the program once with the given arguments and waits for it. The settings are environment
  // variables that steer the fake tool or the program for this one call.
  RunResult act(std::vector<std::string> args, const Settings& settings = {}) {
    RunRequest request;
    request.command.argv = {kProgram};
    request.command.argv.insert(request.command.argv.end(), args.begin(), args.end());
    Environment env = home.env();
    env["OVIX_TEST_TARNEL_ANCHOR"] = home.dir / "anchor";
    // Drops a mode that came with the base environment, so a call that names none gets the fake's
    // normal answer. It has to come before the loop below, which may set the mode again.
    env.erase("OVIX_FAKE_TARNEL_MODE");
    for (const auto& [k, v] : settings) env[k] = v;
    request.command.env = env;
    // An outer limit in seconds for the whole program. The "tool hangs" case sets its own limit of
    // 1 second for the tool, so it ends well inside this one.
    request.timeout = 60;
    return mox::run(request);
  }

  // A file that doesn't exist reads as empty text, so a test can ask about a file before anything
  // has written it.
  std::string file(const std::string& name) {
    std::ifstream in(home.dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Each run of deploy appends one line to runs.txt in its working folder, so the line count is
  // the number of runs. It also shows that the action ran in src/web, since the path in the
  // command is relative.
  std::size_t runs() { return linesOf(file("src/web/runs.txt")).size(); }
  // The ledger holds one line for each approval used up, and a ledger not yet written counts as 0.
  std::size_t ledgerLines() {
    return linesOf(file("Library/Application Support/Mox/approvals-consumed.jsonl")).size();
  }
  std::vector<AccessAudit::Entry> audits() {
    return AccessAudit::recent(100, AccessAudit::defaultPath(home.path()));
  }
};

// Builds a complete command for project web and request D1. Extra flags go at the end, so
// approve("deploy", {"--json"}) differs from approve() only by its last argument.
std::vector<std::string> approve(std::string name = "deploy", std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"approve", "--request", "D1", "--channel", "ops",
                                   "--project", "web", "--name", std::move(name)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(ActEndToEnd, Lists) {
  const RunResult text = act({"list"});
  EXPECT_EQ(text.status(), 0);
  // These digests come from entries built by hand, so a match shows that the program read the same
  // project, name and argv from the file.
  const std::string broken = ActionEntry{"web", "broken", {"sh", "-c", "exit 3"}}.sha256();
  const std::string api = ActionEntry{"api", "deploy", {"true"}}.sha256();
  // The bracket holds the first 8 hex digits of the entry's digest. api/deploy is listed although
  // its project has no folder, so listing doesn't depend on one.
  EXPECT_EQ(text.out,
            "web/deploy  [" + kDeploy.sha256().substr(0, 8) +
                "]  web/deploy: sh -c 'echo ran >> runs.txt; echo deployed'\n"
                "web/broken  [" + broken.substr(0, 8) +
                "]  web/broken: sh -c 'exit 3'\n"
                "api/deploy  [" + api.substr(0, 8) +
                "]  api/deploy: true\n");
  EXPECT_EQ(text.err, "");

  const RunResult json = act({"list", "--json"});
  EXPECT_EQ(json.status(), 0);
  ASSERT_EQ(linesOf(json.out).size(), 1u);
  // Only the first entry and the closing fields are compared, with the keys in alphabetical order.
  // The whole document must still be a single line.
  EXPECT_TRUE(json.out.starts_with(
      R"({"actions":[{"name":"deploy","project":"web","run":["sh","-c","echo ran >> runs.txt; echo deployed"],"sha256":")" +
      kDeploy.sha256() + R"(","summary":"web/deploy: sh -c 'echo ran >> runs.txt; echo deployed'"},)"));
  // The newline is a separate ordinary literal, because inside the raw string it would be a
  // backslash and an n.
  EXPECT_TRUE(json.out.ends_with(R"(],"problems":[],"schema":"mox.act.list/1"})" "\n"));

  ::unlink((home.dir / ".config/mox/actions.toml").c_str());
  // A missing allowlist gives a plain message with the full path on standard output.
  EXPECT_EQ(act({"list"}).out, "no actions in " + home.path() + "/.config/mox/actions.toml\n");
}

TEST_F(ActEndToEnd, ApprovesRunsOnceAndRefusesTheSameApprovalAgain) {
  // The fake keeps its signed answer at this path in the first call, so that the replay in the
  // second call has something to return.
  const std::string answer = home.dir / "answer.json";
  const RunResult first = act(approve(), {{"OVIX_FAKE_TARNEL_ANSWER", answer}});
  EXPECT_EQ(first.status(), 0) << first.out;
  const std::vector<std::string> lines = linesOf(first.out);
  // Three lines describe what is being approved and the fourth gives the outcome. The count is
  // fatal on failure because the lines are indexed below.
  ASSERT_EQ(lines.size(), 4u) << first.out;
  EXPECT_EQ(lines[0], "approve for tag:roruvov, request D1 on #ops:");
  EXPECT_EQ(lines[1], "  web/deploy: sh -c 'echo ran >> runs.txt; echo deployed'");
  EXPECT_EQ(lines[2], "  in " + home.path() + "/src/web   [" + kDeploy.sha256().substr(0, 8) + "]");
  // The three escaped bytes are the dash in UTF-8. The pattern must match the whole line, and the
  // seconds are left open because they vary.
  EXPECT_THAT(lines[3], ::testing::MatchesRegex("mox act: ran \xe2\x80\x94 exit 0 after [0-9]+s"));
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(ledgerLines(), 1u);
  const std::vector<AccessAudit::Entry> audit = audits();
  ASSERT_EQ(audit.size(), 1u);
  // The audit names both the person who approved and the agent that proposed, with the request
  // after the #.
  EXPECT_EQ(audit[0].actor, "human:dreb via agent:roruvov#D1");
  EXPECT_EQ(audit[0].op, "action");
  EXPECT_EQ(audit[0].ended, "exit 0");
  // Only "deployed" counts as output here, since "ran" was redirected into runs.txt.
  EXPECT_EQ(audit[0].lines, 1);

  // The key-store tool hands back the answer it signed before: refused, and nothing runs again.
  const RunResult again =
      act(approve("deploy", {"--json"}), {{"OVIX_FAKE_TARNEL_MODE", "replay"}, {"OVIX_FAKE_TARNEL_ANSWER", answer}});
  EXPECT_EQ(again.status(), 13);
  const nlohmann::json doc = nlohmann::json::parse(again.out);
  EXPECT_EQ(doc["outcome"], "refused");
  // The old answer covers the first call's bytes, which aren't those sent this time. The refusal
  // adds no run, ledger line or audit entry, so the three counts below stay at 1.
  EXPECT_EQ(doc["detail"], "tarnel signed different bytes than Mox sent");
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(ledgerLines(), 1u);
  EXPECT_EQ(audits().size(), 1u);
}

TEST_F(ActEndToEnd, EveryFailureHasItsStatus) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Settings settings;
    // The cases fix this mapping: 2 for bad usage, 1 for an error that stopped the attempt, 10 for
    // an action that ran and failed, 11 when the tool refuses, 12 when the operator denies and 13
    // when Mox refuses.
    int status;
    std::string last;  // how the last line said begins
  };
  // A std::string rather than a literal, so that the sums in the table below join text.
  const std::string dash = " \u2014 ";
  // All cases share one home and run in this order, so the counts after the loop cover the whole
  // table. The odd channel carries a terminal escape sequence that clears the screen.
  const std::vector<Case> cases = {
      {"usage", {"approve", "--request", "D1"}, {}, 2, std::string(ActCommand::kApproveUsage)},
      {"no folder", {"approve", "--request", "D1", "--channel", "ops", "--project", "api", "--name", "deploy"}, {}, 1,
       "mox act: error" + dash + "no directory for project api"},
      {"action fails", approve("broken"), {}, 10, "mox act: ran-failed" + dash + "exit 3 after "},
      {"tool refuses", approve(), {{"OVIX_FAKE_TARNEL_MODE", "refused"}}, 11,
       "mox act: tarnel-refused" + dash + "REFUSED: no enrolled device answered"},
      {"operator denies", approve(), {{"OVIX_FAKE_TARNEL_MODE", "denied-quiet"}}, 12, "mox act: denied" + dash + "APPROVE_DENIED"},
      {"not allow-listed", approve("nope"), {}, 13, "mox act: refused" + dash + "that action isn't in ~/.config/mox/actions.toml"},
      {"proposer without a grant", approve("deploy", {"--proposer", "tag:other"}), {}, 13,
       "mox act: refused" + dash + "the proposing agent's grant is no longer live"},
      {"person not in the roster", approve("deploy", {"--proposer", "bob@example.com"}), {}, 13,
       "mox act: refused" + dash + "the proposing agent's grant is no longer live"},
      {"untrusted key", approve(), {{"OVIX_FAKE_TARNEL_MODE", "untrusted"}}, 13,
       "mox act: refused" + dash + "signed by a key this Mac doesn't trust ("},
      {"odd channel", {"approve", "--request", "D1", "--channel", "o\x1b[2Jps", "--project", "web", "--name", "deploy"}, {}, 13,
       "mox act: refused" + dash + "the signed record isn't in the exact shape Mox signs"},
      {"tool hangs", approve(), {{"OVIX_FAKE_TARNEL_MODE", "hang"}, {"OVIX_TEST_TARNEL_TIMEOUT", "1"}}, 1,
       "mox act: error" + dash + "tarnel didn't answer within 1s"},
      {"tool dies by a signal", approve(), {{"OVIX_FAKE_TARNEL_MODE", "signal"}, {"OVIX_FAKE_TARNEL_SIGNAL", "9"}}, 1,
       "mox act: error" + dash + "tarnel ended by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = act(c.args, c.settings);
    EXPECT_EQ(result.status(), c.status) << result.out;
    const std::vector<std::string> lines = linesOf(result.out);
    // Fatal on failure, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // Compared as a prefix, since some endings vary: "exit 3 after " is followed by the time
    // taken.
    EXPECT_TRUE(lines.back().starts_with(c.last)) << lines.back();
    EXPECT_EQ(result.err, "");
    // Checked for each case, but it matters for the odd channel, whose escape byte must not reach
    // the terminal even in a refusal.
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("\x1b")));
  }
  // deploy never ran in any case. The broken action writes nothing to runs.txt, so its run shows
  // up only in the audit.
  EXPECT_EQ(runs(), 0u);
  EXPECT_EQ(audits().size(), 1u);  // the failing action's run only
  EXPECT_EQ(audits()[0].ended, "exit 3");
}

TEST_F(ActEndToEnd, AnActionKilledByASignalReportsTheSignalsNumber) {
  // Replaces the allowlist from SetUp. $$ is the shell's own process number, so the shell prints
  // one line and then ends itself with SIGTERM.
  test::writeFile(home.dir / ".config/mox/actions.toml",
                  "[[action]]\nproject = \"web\"\nname = \"killed\"\n"
                  "run = [\"sh\", \"-c\", \"echo going; kill -TERM $$\"]\n");
  const RunResult text = act(approve("killed"));
  EXPECT_EQ(text.status(), 10) << text.out;
  const std::vector<std::string> lines = linesOf(text.out);
  ASSERT_FALSE(lines.empty());
  // SIGTERM is 15, and that number is reported as it stands, not as the 143 a shell would give.
  EXPECT_THAT(lines.back(), ::testing::MatchesRegex("mox act: ran-failed \xe2\x80\x94 exit 15 after [0-9]+s"));
  const std::vector<AccessAudit::Entry> audit = audits();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].ended, "exit 15");
  EXPECT_EQ(audit[0].lines, 1);

  // A second approval of the same action runs it again, because it is a new approval and not a
  // replay of the first.
  const RunResult json = act(approve("killed", {"--json"}));
  EXPECT_EQ(json.status(), 10);
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["outcome"], "ran-failed");
  EXPECT_EQ(doc["exit"], 15);
  // Output written before the signal is kept, with its newline.
  EXPECT_EQ(doc["tail"], "going\n");
}

}  // namespace
}  // namespace mox::act_e2e_test
