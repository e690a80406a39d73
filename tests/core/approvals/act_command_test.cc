/*
 * Drives the act command from its arguments to its exit status, with a World of in-memory effects
 * instead of real files, keys and processes. An approval looks up the action and its folder,
 * describes it, has the record signed, verifies the result and rereads the allowlist, and only
 * then runs the command and audits it. The tests stop this path at different points and check that
 * nothing ran or was audited. Helper functions for output tails, grants and device names are
 * tested directly.
 */
#include "core/approvals/act_command.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "approvals_fixture.h"
#include "core/approvals/act_approve.h"
#include "core/approvals/act_world.h"
#include "core/approvals/base64.h"
#include "core/approvals/presence_proof.h"
#include "temp_dir.h"

namespace mox::ActCommand {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Its run list is also what the summary "web/deploy: make deploy" and the short digest in the
// expected output come from.
const ActionEntry kDeploy{"web", "deploy", {"make", "deploy"}};

// A world of test effects: an allowlist in memory, the test key trusted, an in-process signer
// with the test key, a scripted run, and everything said or audited kept.
struct TestWorld {
  // Holds the nonce ledger, so each TestWorld starts with an empty one and no test sees nonces
  // used by another.
  ovix::test::TempDir dir;
  std::vector<ActionEntry> entries{kDeploy};
  std::vector<std::string> problems;
  std::vector<std::vector<ActionEntry>> later;  // what the second and later reads return
  int allowlistReads = 0;
  bool trusted = true;
  // Stands for whether the proposer's grant is still valid, whichever proposer is asked about.
  bool live = true;
  std::optional<SignOutcome> answer;  // instead of signing
  // Makes the signer return the right digest in capital letters, to show that the comparison is by
  // exact text.
  bool upperDigest = false;
  int signs = 0;
  // Exit status, output and duration in seconds. The output is 5 bytes in one line, which the
  // audit test counts on.
  Ran ran{0, "done\n", 2};
  std::vector<std::vector<std::string>> runs;
  std::vector<AccessAudit::Entry> audits;
  std::vector<std::string> said;
  // The half second lets the audit test notice if the time is rounded on the way.
  double clock = 1735689600.5;

  // The callbacks capture this object by pointer, so the TestWorld must outlive the World and stay
  // where it is. Counters and recorded values are read from the TestWorld after the call.
  World world() {
    World w;
    w.home = "/home/dreb";
    w.allowlist = [this] {
      ++allowlistReads;
      // The first read supplies the entry to be approved and later reads can differ, which
      // imitates an edit made while the approval sheet is open.
      if (allowlistReads > 1 && !later.empty()) return ActionAllowlist::Read{later.front(), {}};
      return ActionAllowlist::Read{entries, problems};
    };
    w.trusted = [this]() -> std::optional<TarnelAnchor::Keys> {
      if (!trusted) return std::nullopt;
      return test::testKeys();
    };
    w.grantLive = [this](const std::string&) { return live; };
    w.sign = [this](const std::string& record) {
      // Counted before the answer is chosen, so a denied or failed signing still shows that the
      // signer was reached.
      ++signs;
      if (answer) return *answer;
      std::string digest = PresenceProof::sha256Hex(record);
      if (upperDigest) {
        for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      // The signature covers PresenceProof::signedMessage(record), while the digest is taken from
      // the record itself. Mixing up the two would make valid approvals fail.
      return SignOutcome::ofSigned(
          Signed{std::string(test::kTestKeyId),
                 Base64::encode(test::signWithTestKey(PresenceProof::signedMessage(record))),
                 digest});
    };
    w.run = [this](const std::vector<std::string>& argv, const std::string&) {
      runs.push_back(argv);
      return ran;
    };
    // Only "web" has a folder, so an action in another project can be found in the allowlist and
    // still fail here.
    w.projectDir = [](const std::string& project) -> std::optional<std::string> {
      if (project != "web") return std::nullopt;
      return "/src/web";
    };
    w.ledger = std::make_shared<NonceLedger>(dir / "ledger.jsonl");
    w.audit = [this](const AccessAudit::Entry& e) { audits.push_back(e); };
    w.now = [this] { return clock; };
    w.device = "studio";
    w.say = [this](const std::string& line) { said.push_back(line); };
    return w;
  }

  int act(std::vector<std::string> args) { return main(args, world()); }
};

TEST(ActCommand, UsageErrors) {
  // The subcommand must come first: "--json" before "list" is a usage error, just like a misspelt
  // or missing subcommand.
  const std::vector<std::vector<std::string>> general = {{}, {"--json", "list"}, {"lst"}};
  for (const auto& args : general) {
    TestWorld t;
    EXPECT_EQ(t.act(args), 2);
    EXPECT_THAT(t.said, ElementsAre(std::string(kUsage)));
  }
  TestWorld t;
  // The last option has no value. This prints the usage of approve rather than the general one,
  // and stops before anything is signed.
  EXPECT_EQ(t.act({"approve", "--request", "D1", "--channel", "ops", "--project", "web", "--name"}),
            2);
  EXPECT_THAT(t.said, ElementsAre(std::string(kApproveUsage)));
  EXPECT_EQ(t.signs, 0);
}

TEST(ActCommand, ListText) {
  TestWorld t;
  // The double space inside the argument is what rules out a summary. Such an entry is still
  // listed, with the reason it can't be approved.
  t.entries.push_back(ActionEntry{"web", "odd", {"a  b"}});  // no summary
  t.problems = {"line 9: bad\x1b[31m"};
  EXPECT_EQ(t.act({"list"}), 0);
  // Each line shows the first 8 digits of the entry's digest. The escape byte in the problem comes
  // out as the visible text \x1b, so it can't control the terminal.
  EXPECT_THAT(t.said, ElementsAre("web/deploy  [" + kDeploy.sha256().substr(0, 8) +
                                      "]  web/deploy: make deploy",
                                  "web/odd  [" + ActionEntry{"web", "odd", {"a  b"}}.sha256().substr(0, 8) +
                                      "]  (can't be approved: summary)",
                                  "problem: line 9: bad\\x1b[31m"));
  TestWorld empty;
  empty.entries.clear();
  EXPECT_EQ(empty.act({"list"}), 0);
  EXPECT_THAT(empty.said, ElementsAre("no actions in /home/dreb/.config/mox/actions.toml"));
}

TEST(ActCommand, ListJson) {
  TestWorld t;
  t.entries = {ActionEntry{"web", "up", {"/usr/bin/up"}}, ActionEntry{"web", "odd", {""}}};
  EXPECT_EQ(t.act({"list", "--json"}), 0);
  ASSERT_EQ(t.said.size(), 1u);
  // Compared as text, so the order of the keys matters as well: they come out alphabetically. An
  // empty argument leaves the entry without a summary, shown as null.
  EXPECT_EQ(t.said[0],
            R"({"actions":[{"name":"up","project":"web","run":["/usr/bin/up"],"sha256":")" +
                t.entries[0].sha256() +
                R"(","summary":"web/up: /usr/bin/up"},{"name":"odd","project":"web","run":[""],"sha256":")" +
                t.entries[1].sha256() + R"(","summary":null}],"problems":[],"schema":"mox.act.list/1"})");
  TestWorld none;
  none.entries.clear();
  EXPECT_EQ(none.act({"list", "--json"}), 0);
  EXPECT_THAT(none.said, ElementsAre(R"({"actions":[],"problems":[],"schema":"mox.act.list/1"})"));
}

// A complete, valid approval of kDeploy. It names no proposer, so tests that use it as it stands
// get the default tag:roruvov.
std::vector<std::string> approveArgs(std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"approve", "--request", "D1", "--channel", "ops",
                                   "--project", "web", "--name", "deploy"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(ActApprove, RunsOnceAuditsAndReports) {
  TestWorld t;
  EXPECT_EQ(t.act(approveArgs()), 0);
  // Three lines describe the request before signing and a fourth reports the outcome; the failure
  // table relies on the same count.
  EXPECT_THAT(t.said, ElementsAre("approve for tag:roruvov, request D1 on #ops:",
                                  "  web/deploy: make deploy",
                                  "  in /src/web   [" + kDeploy.sha256().substr(0, 8) + "]",
                                  "mox act: ran \u2014 exit 0 after 2s"));
  EXPECT_THAT(t.runs, ElementsAre(kDeploy.run));
  ASSERT_EQ(t.audits.size(), 1u);
  const AccessAudit::Entry& a = t.audits[0];
  // The agent's part is the proposer's tag without its "tag:" prefix, followed by # and the
  // request id.
  EXPECT_EQ(a.actor, "human:dreb via agent:roruvov#D1");
  EXPECT_EQ(a.login, "tag:roruvov");
  EXPECT_EQ(a.view, "web/deploy");
  EXPECT_EQ(a.ended, "exit 0");
  EXPECT_EQ(a.bytes, 5);
  EXPECT_EQ(a.lines, 1);
  EXPECT_EQ(a.at, t.clock);
}

TEST(ActApprove, JsonDocumentCarriesThePresenceObject) {
  TestWorld t;
  t.ran = Ran{3, "", 2};
  // A command that ran and failed gives status 10, and its own exit status, 3, appears only in the
  // document. The run is still audited.
  EXPECT_EQ(t.act(approveArgs({"--json", "--proposer", "tag:ci"})), 10);
  // With --json the three descriptive lines are left out, so the output can be parsed as a single
  // document.
  ASSERT_EQ(t.said.size(), 1u);
  const nlohmann::json doc = nlohmann::json::parse(t.said[0]);
  EXPECT_EQ(doc["outcome"], "ran-failed");
  EXPECT_EQ(doc["exit"], 3);
  EXPECT_EQ(doc["detail"], "exit 3 after 2s");
  EXPECT_TRUE(doc["presence"].is_object());
  EXPECT_EQ(doc["presence"]["key_id"], test::kTestKeyId);
  EXPECT_EQ(doc["schema"], "mox.act.result/1");
  EXPECT_EQ(t.audits.at(0).ended, "exit 3");
  EXPECT_EQ(t.audits.at(0).actor, "human:dreb via agent:ci#D1");
}

TEST(ActApprove, FailuresBeforeTheRun) {
  struct Case {
    const char* what;
    std::function<void(TestWorld&)> setup;
    std::vector<std::string> args;
    int status;
    std::string last;
    bool signs;
  };
  const std::string refused = "mox act: refused \u2014 ";
  // Status 13 marks refusals by Mox itself, 12 a denial, 11 a refusal by the signing tool, and 1
  // an error. The flag at the end says whether the signer was reached: an unknown action, a
  // missing summary and a missing folder stop earlier, while trust, grant, digest, record shape
  // and a changed action are judged afterwards. The "no folder" case swaps in an entry for "api"
  // so that the lookup succeeds and only the folder is missing.
  const std::vector<Case> cases = {
      {"unknown action", [](TestWorld&) {}, {"approve", "--request", "D1", "--channel", "ops", "--project", "web", "--name", "nope"}, 13,
       refused + "that action isn't in ~/.config/mox/actions.toml", false},
      {"no summary", [](TestWorld& t) { t.entries = {ActionEntry{"web", "deploy", {"a  b"}}}; }, approveArgs(), 13,
       refused + "the entry's summary can't be shown in the sheet", false},
      {"no folder", [](TestWorld& t) { t.entries = {ActionEntry{"api", "deploy", {"make"}}}; },
       {"approve", "--request", "D1", "--channel", "ops", "--project", "api", "--name", "deploy"}, 1,
       "mox act: error \u2014 no directory for project api", false},
      {"denied", [](TestWorld& t) { t.answer = SignOutcome::denied("APPROVE_DENIED"); }, approveArgs(), 12,
       "mox act: denied \u2014 APPROVE_DENIED", true},
      {"tool refused", [](TestWorld& t) { t.answer = SignOutcome::refused("no\x1b]0;x\x07 device"); }, approveArgs(), 11,
       "mox act: tarnel-refused \u2014 no\\x1b]0;x\\x07 device", true},
      {"tool failed", [](TestWorld& t) { t.answer = SignOutcome::failed("tarnel exited 5"); }, approveArgs(), 1,
       "mox act: error \u2014 tarnel exited 5", true},
      {"digest in upper case", [](TestWorld& t) { t.upperDigest = true; }, approveArgs(), 13,
       refused + "tarnel signed different bytes than Mox sent", true},
      {"no anchor", [](TestWorld& t) { t.trusted = false; }, approveArgs(), 13,
       refused + "no trust root: tarnel's anchor is missing, not root-owned, or unreadable", true},
      {"grant gone", [](TestWorld& t) { t.live = false; }, approveArgs(), 13,
       refused + "the proposing agent's grant is no longer live", true},
      {"edited while approving", [](TestWorld& t) { t.later = {{ActionEntry{"web", "deploy", {"make", "deploy", "--force"}}}}; },
       approveArgs(), 13, refused + "the action differs from the one Dreb approved (web/deploy)", true},
      {"bad channel", [](TestWorld&) {}, {"approve", "--request", "D1", "--channel", "Ops\n", "--project", "web", "--name", "deploy"}, 13,
       refused + "the signed record isn't in the exact shape Mox signs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWorld t;
    c.setup(t);
    EXPECT_EQ(t.act(c.args), c.status);
    ASSERT_FALSE(t.said.empty());
    EXPECT_EQ(t.said.back(), c.last);
    // Failures before signing print only the outcome; later ones follow the three descriptive
    // lines, making four.
    EXPECT_EQ(t.said.size(), c.signs ? 4u : 1u);
    EXPECT_EQ(t.signs > 0, c.signs);
    EXPECT_TRUE(t.runs.empty());
    // Holds even for a completed signature: a signed approval that fails a later check leaves no
    // run and no audit entry.
    EXPECT_TRUE(t.audits.empty());
  }
}

TEST(ActApprove, TextEscapesOutsideCharacters) {
  TestWorld t;
  EXPECT_EQ(t.act({"approve", "--request", "D\x1b[2J", "--channel", "o\rps", "--project", "web",
                   "--name", "deploy", "--proposer", "tag:x\n"}),
            13);
  // Only the first line matters here. Newline, escape and carriage return each appear as visible
  // text, so values from outside can't break or redraw the lines shown for approval.
  EXPECT_EQ(t.said.at(0), "approve for tag:x\\n, request D\\x1b[2J on #o\\rps:");
}

TEST(ActApprove, TailKeepsTheLastFortyPieces) {
  std::string output;
  for (int i = 1; i <= 100; ++i) output += "line " + std::to_string(i) + "\n";
  const std::string kept = tail(output);
  EXPECT_TRUE(kept.starts_with("line 62\n"));
  EXPECT_TRUE(kept.ends_with("line 100\n"));
  EXPECT_EQ(nonEmptyLines(output), 100);
  EXPECT_EQ(tail("a\nb"), "a\nb");
  EXPECT_EQ(nonEmptyLines("\n\na\n\nb"), 2);
}

TEST(ActWorld, GrantLive) {
  // This is the last day of tag:today, so the test shows that the until date itself still counts
  // as live.
  const double now = 1735689600;  // 2025-01-01
  const std::string roster = R"([[people]]
login = "ana@example.com"
role = "viewer"
projects = ["web"]

[[agents]]
tag = "tag:today"
projects = ["web"]
until = "2025-01-01"

[[agents]]
tag = "tag:gone"
projects = ["web"]
until = "2024-12-31"

[[agents]]
tag = "tag:open"
projects = ["web"]
)";
  // A person needs no last day, whereas an agent without one is refused below.
  EXPECT_TRUE(grantLiveIn(roster, "ana@example.com", now));
  EXPECT_TRUE(grantLiveIn(roster, "tag:today", now));
  EXPECT_FALSE(grantLiveIn(roster, "tag:gone", now));
  EXPECT_FALSE(grantLiveIn(roster, "tag:open", now));  // no last day
  EXPECT_FALSE(grantLiveIn(roster, "bob@example.com", now));  // not in the roster
  EXPECT_FALSE(grantLiveIn(roster, "tag:roruvov", now));
}

// Letters become lower case, spaces become hyphens, and other characters such as underscores, dots
// and non-ASCII bytes are removed. If nothing is left, the name is "mac". Long names are cut to
// 128 characters.
TEST(ActWorld, DeviceName) {
  EXPECT_EQ(deviceName("Studio Mac 2"), "studio-mac-2");
  EXPECT_EQ(deviceName(""), "mac");
  EXPECT_EQ(deviceName("\xc3\xa9t\xc3\xa9"), "t");
  EXPECT_EQ(deviceName("\xc3\xa9\xc3\xa9"), "mac");
  EXPECT_EQ(deviceName("box_1.local"), "box1local");
  EXPECT_EQ(deviceName(std::string(300, 'a')), std::string(128, 'a'));
}

}  // namespace
}  // namespace mox::ActCommand
