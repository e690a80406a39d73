/*
 * Runs ActCommand::tarnelApprove against the fake key-store tool and compares the whole
 * SignOutcome, text included. The fixture's ask() picks the fake's behaviour through an
 * environment variable and passes the home folder where the tool is looked up. The tests go from a
 * good signature, checked with the test key, through refusals and malformed output to a tool that
 * stops reading, dies by a signal or hangs. The last test builds its own home folder, because
 * there the tool must be missing or not executable.
 */
#include "core/approvals/tarnel_approve.h"

#include <csignal>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "approvals_fixture.h"
#include "core/approvals/base64.h"
#include "file_text.h"

namespace mox {
namespace {

using ActCommand::SignOutcome;

class TarnelApprove : public ::testing::Test {
 protected:
  // The extra settings go in after the mode and HOME, so an entry in more with the same name
  // replaces them. The timeout is in seconds.
  SignOutcome ask(const std::string& mode, const std::string& record = "{\"v\":1}",
                  double timeout = 60,
                  std::initializer_list<std::pair<const char*, std::string>> more = {}) {
    Environment env = home.env({{"OVIX_FAKE_TARNEL_MODE", mode}});
    for (const auto& [k, v] : more) env[k] = v;
    return ActCommand::tarnelApprove(record, ActCommand::TarnelOptions{home.path(), env, timeout});
  }
  test::Home home;
};

TEST_F(TarnelApprove, SignsExactlyTheBytesItWasGiven) {
  const std::string record = "{\"summary\":\"web/deploy: make\",\"v\":1}";
  // The fake writes what it reads to this path, so the record can be compared byte for byte with
  // what was sent.
  const std::string kept = home.dir / "input";
  const SignOutcome outcome = ask("", record, 60, {{"OVIX_FAKE_TARNEL_INPUT", kept}});
  ASSERT_EQ(outcome.kind, SignOutcome::Kind::signed_) << outcome.text;
  EXPECT_EQ(ovix::test::file_text(kept), record);
  EXPECT_EQ(outcome.signature.keyId, test::kTestKeyId);
  EXPECT_EQ(outcome.signature.recordSha256, PresenceProof::sha256Hex(record));
  // Signed over the label, a line feed and the record, by the test key.
  const auto sig = Base64::decode(outcome.signature.sig);
  ASSERT_TRUE(sig);
  EXPECT_TRUE(test::testKeys().at("local").verify(PresenceProof::signedMessage(record), *sig));
}

TEST_F(TarnelApprove, EveryAnswerOfTheTool) {
  const struct {
    const char* mode;
    SignOutcome expected;
  } cases[] = {
      {"refused", SignOutcome::refused("REFUSED: no enrolled device answered")},
      {"refused-quiet", SignOutcome::refused("APPROVE_REFUSED")},
      {"denied", SignOutcome::denied("the operator declined on the phone")},
      {"denied-quiet", SignOutcome::denied("APPROVE_DENIED")},
      {"old", SignOutcome::failed("this tarnel has no `approve` (needs 0.6.0)")},
      {"usage", SignOutcome::failed("error: unexpected argument '--stdin' found")},
      {"silent-fail", SignOutcome::failed("tarnel exited 5")},
      {"garbage", SignOutcome::failed("tarnel approve printed an unexpected shape")},
      {"wrong-domain", SignOutcome::failed("tarnel approve printed an unexpected shape")},
      {"v2", SignOutcome::failed("tarnel approve printed an unexpected shape")},
      {"no-sig", SignOutcome::failed("tarnel approve printed an unexpected shape")},
  };
  // A quiet mode yields the bare status word as text, such as APPROVE_DENIED, so the text is
  // filled even when the tool gives no reason.
  for (const auto& c : cases) EXPECT_EQ(ask(c.mode), c.expected) << c.mode;

  const SignOutcome upper = ask("upper-digest");
  ASSERT_EQ(upper.kind, SignOutcome::Kind::signed_);
  // The digest is accepted in upper case and handed on with no lower-case hex letter, so code
  // comparing digests can't assume one case.
  EXPECT_EQ(upper.signature.recordSha256.find_first_of("abcdef"), std::string::npos);
}

TEST_F(TarnelApprove, AToolThatStopsReadingDoesNotKillTheCaller) {
  // Far more than a pipe holds, so the write meets a closed pipe; SIGPIPE is at its default here.
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  // The record is 4,194,304 bytes. The failed write must not decide the outcome: the tool's own
  // answer, a denial, still comes through.
  EXPECT_EQ(ask("no-read", std::string(4 << 20, 'x')), SignOutcome::denied("APPROVE_DENIED"));
}

TEST_F(TarnelApprove, ADeathBySignalIsAFailureWhateverItsNumber) {
  // Signals 11 and 12 must not read as the statuses "refused" and "denied".
  for (const int sig : {SIGSEGV, SIGUSR2, SIGKILL}) {
    // The signal number ends up in the text: SIGKILL gives "tarnel ended by signal 9".
    EXPECT_EQ(ask("signal", "{}", 60, {{"OVIX_FAKE_TARNEL_SIGNAL", std::to_string(sig)}}),
              SignOutcome::failed("tarnel ended by signal " + std::to_string(sig)))
        << sig;
  }
}

TEST_F(TarnelApprove, AToolThatNeverAnswersIsEndedAtTheDeadline) {
  EXPECT_EQ(ask("hang", "{}", 1), SignOutcome::failed("tarnel didn't answer within 1s"));
}

TEST(TarnelApproveInstall, MissingOrNotExecutableTool) {
  ovix::test::TempDir home;
  const std::string path = home / ".local/bin/tarnel";
  const ActCommand::TarnelOptions options{home.path(), std::nullopt, 60};
  EXPECT_EQ(ActCommand::tarnelApprove("{}", options),
            SignOutcome::failed("tarnel isn't installed at " + path));
  ASSERT_EQ(::mkdir((home / ".local").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((home / ".local/bin").c_str(), 0700), 0);
  // The file now exists but mode 0644 has no execute bit, and that must read the same as no file
  // at all.
  test::writeFile(path, "#!/bin/sh\nexit 0\n", 0644);
  EXPECT_EQ(ActCommand::tarnelApprove("{}", options),
            SignOutcome::failed("tarnel isn't installed at " + path));
  EXPECT_EQ(ActCommand::tarnelPath("/home/ana"), "/home/ana/.local/bin/tarnel");
}

}  // namespace
}  // namespace mox
