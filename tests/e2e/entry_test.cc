// The program's entry as a user meets it: usage, version, unknown verbs, holder-mode refusals,
// the verbs' usage lines, and a reader of standard output that has gone.
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/session_files.h"
#include "hold/entry.h"
#include "hold/verb_table.h"

namespace ovix::test {
namespace {

class Entry : public ::testing::Test {
 protected:
  RunResult hold(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.env = sandbox.env;
    RunResult r = run_hold(options);
    EXPECT_FALSE(r.timed_out);
    return r;
  }

  Sandbox sandbox;
};

struct Expect {
  std::vector<std::string> args;
  int status;
  std::string err;  // standard error, whole
  std::string out = "";
};

void check(const RunResult& r, const Expect& e) {
  std::string args;
  for (const auto& a : e.args) args += "[" + a + "]";
  EXPECT_EQ(r.exit_code, e.status) << args << " " << r.describe();
  EXPECT_EQ(r.err, e.err) << args;
  EXPECT_EQ(r.out, e.out) << args;
}

TEST_F(Entry, UsageAndVersion) {
  const std::string usage(kUsageText);
  ASSERT_EQ(usage.size(), 1188u);
  const Expect cases[] = {
      {{}, 1, usage},
      // Asked for, the usage goes to standard output (`ovix-hold --help | less`).
      {{"-h"}, 0, "", usage},
      {{"--help"}, 0, "", usage},
      {{"help"}, 0, "", usage},
      {{"--help", "list", "--bogus"}, 0, "", usage},
      {{"-V"}, 0, "", "ovix-hold 0.1.0+b7077b791\n"},
      {{"--version", "ignored"}, 0, "", "ovix-hold 0.1.0+b7077b791\n"},
      // Capitals are not the help flag: like any other flag they start holder mode.
      {{"-H"}, 2, "ovix-hold: --id <hex, ≤16> required\n"},
      {{"-"}, 2, "ovix-hold: --id <hex, ≤16> required\n"},
      {{""}, 1, "ovix-hold: unknown verb \n"},
      {{"lists"}, 1, "ovix-hold: unknown verb lists\n"},
      {{"LIST"}, 1, "ovix-hold: unknown verb LIST\n"},
      {{"list", "--all"}, 1,
       "ovix-hold: list: unknown flag --all\n"
       "ovix-hold: usage: ovix-hold list [--orphans | --recoverable] [--json]\n"},
      {{"attach", "ab12cd34", "--readonly"}, 1,
       "ovix-hold: attach: unknown flag --readonly\n"
       "ovix-hold: usage: ovix-hold attach <id> [--read-only]\n"},
      // A stray flag is named as one, never taken for the id.
      {{"attach", "-r", "ab12cd34"}, 1,
       "ovix-hold: attach: unknown flag -r\n"
       "ovix-hold: usage: ovix-hold attach <id> [--read-only]\n"},
  };
  for (const Expect& e : cases) check(hold(e.args), e);
}

TEST_F(Entry, HolderModeRefusals) {
  const std::string id_required = "ovix-hold: --id <hex, ≤16> required\n";
  const Expect cases[] = {
      {{"--id"}, 2, id_required},
      {{"--crew", "x"}, 2, id_required},
      {{"--id", "--", "sh"}, 2, id_required},
      {{"--id", "0123456789abcdef0"}, 2, id_required},
      {{"--id", "12g4"}, 2, id_required},
      {{"--id", ""}, 2, id_required},
      {{"--id", "ab", "--agent", "Claude"}, 2,
       "ovix-hold: --agent Claude: expected claude, codex, grok or sorl\n"},
      {{"--id", "ab", "--agent", "codex", "--model", "-x"}, 1,
       "ovix-hold: --model -x: expected a name, not a value that begins with \"-\"\n"},
      {{"--id", "ab", "--agent", "codex", "--effort", "--high"}, 1,
       "ovix-hold: --effort --high: expected a name, not a value that begins with \"-\"\n"},
  };
  for (const Expect& e : cases) check(hold(e.args), e);
}

TEST_F(Entry, VerbUsageLines) {
  auto usage = [](const std::string& line) { return "ovix-hold: usage: ovix-hold " + line + "\n"; };
  const Expect cases[] = {
      {{"end"}, 1, usage("end <id>")},
      {{"attach"}, 1, usage("attach <id> [--read-only]")},
      {{"attach", "--read-only"}, 1, usage("attach <id> [--read-only]")},
      {{"recover"}, 1, usage("recover <id> [--fresh]")},
      {{"recover", "--fresh"}, 1, usage("recover <id> [--fresh]")},
      {{"dismiss"}, 1, usage("dismiss <id>")},
      {{"new"}, 1,
       usage("new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--model M] "
             "[--effort E] [--provider P] [--allow-cli-answers] [--owner-only] [-- <vendor args>]")},
      {{"new", "--", "--agent", "codex"}, 1,
       usage("new --agent <claude|codex|grok|sorl> [--crew NAME] [--cwd DIR] [--model M] "
             "[--effort E] [--provider P] [--allow-cli-answers] [--owner-only] [-- <vendor args>]")},
      {{"new", "--agent", "gpt"}, 1,
       "ovix-hold: --agent gpt: expected claude, codex, grok or sorl\n"},
      {{"answer", "ab", "r1", "--pattern", "p"}, 1,
       usage("answer <id> <request_id> <answer> [--pattern P]")},
      {{"events", "--since", "3"}, 1, usage("events <id> [--since N] [--wait SECS]")},
      {{"models", "--json"}, 1, usage("models <id> | models --agent <codex|sorl|grok> [--cwd DIR]")},
      // Each form of models takes only its own arguments.
      {{"models", "ab12", "--cwd", "/"}, 1,
       "ovix-hold: models: unknown flag --cwd\n" +
           usage("models <id> | models --agent <codex|sorl|grok> [--cwd DIR]")},
      {{"models", "--agent", "grok", "ab12"}, 1,
       "ovix-hold: models: unknown argument ab12\n" +
           usage("models <id> | models --agent <codex|sorl|grok> [--cwd DIR]")},
      {{"say", "ab"}, 1, usage("say <id> <text>")},
      {{"set-mode", "ab"}, 1, usage("set-mode <id> <mode>")},
      {{"set-model", "ab", "--provider", "p"}, 1, usage("set-model <id> <model> [--provider P]")},
      {{"set-effort"}, 1, usage("set-effort <id> <effort>")},
      {{"interrupt"}, 1, usage("interrupt <id>")},
  };
  for (const Expect& e : cases) check(hold(e.args), e);
}

// A bare flag may be repeated, and is never taken for the id.
TEST_F(Entry, RepeatedBareFlagIsNoId) {
  check(hold({"recover", "--fresh", "--fresh", "ab12cd34"}),
        {{}, 2, "", R"({"error":"no_such_session","id":"ab12cd34","ok":false})" "\n"});
}

// `<verb> --help` answers with the verb's usage on standard output and does nothing else: no
// session is looked up, started or ended, and the sessions folder is not even made.
TEST_F(Entry, HelpOfEveryVerbStartsNothing) {
  for (const Verb& verb : verb_table()) {
    const std::string name(verb.name);
    const std::string usage = "usage: ovix-hold " + std::string(verb.usage) + "\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {name, "--help"}, {name, "-h", "ab12cd34"}, {name, "--bogus", "-h"}}) {
      check(hold(args), {args, 0, "", usage});
    }
  }
  EXPECT_FALSE(exists(sandbox.sessions));
  // Inside a prompt it is text for the session, not a question.
  check(hold({"say", "ab12cd34", "--help"}), {{}, 2, "", R"({"error":"no_such_session","id":"ab12cd34","ok":false})" "\n"});
}

// The holder form answers help as the program does, and starts nothing.
TEST_F(Entry, HolderFormHelp) {
  check(hold({"--id", "ab12", "--owner-only", "--help", "--", "sh"}), {{}, 0, "", std::string(kUsageText)});
  EXPECT_FALSE(exists(sandbox.sessions));
}

// A flag a verb does not know is refused by every verb with its usage line, before anything is
// looked up: the sessions folder is not even made.
TEST_F(Entry, EveryVerbRefusesAnUnknownFlagBeforeDoingAnything) {
  for (const Verb& verb : verb_table()) {
    const std::string name(verb.name);
    const std::string usage = "ovix-hold: usage: ovix-hold " + std::string(verb.usage) + "\n";
    check(hold({name, "--bogus", "ab12cd34", "x"}),
          {{name}, 1, "ovix-hold: " + name + ": unknown flag --bogus\n" + usage});
  }
  EXPECT_FALSE(exists(sandbox.sessions));
}

TEST_F(Entry, ArgumentThatIsNotTextIsRefused) {
  const RunResult r = hold({"say", "ab", "caf\xE9"});
  EXPECT_EQ(r.exit_code, 1) << r.describe();
  EXPECT_EQ(r.err, "ovix-hold: argument 3 is not valid UTF-8\n");
  EXPECT_EQ(r.out, "");
}

// `ovix-hold -V | <reader that has already gone>`: no message, the status a shell shows for a
// broken pipe, and not a death by SIGPIPE (the child starts with SIGPIPE at its default).
TEST_F(Entry, ReaderOfStandardOutputGone) {
  RunOptions options;
  options.env = sandbox.env;
  options.stdout_reader_gone = true;
  for (const char* flag : {"-V", "--version"}) {
    options.args = {flag};
    const RunResult r = run_hold(options);
    EXPECT_EQ(r.exit_code, 141) << r.describe();
    EXPECT_FALSE(r.signal.has_value()) << r.describe();
    EXPECT_EQ(r.err, "");
  }
  // Help is printed on standard output like the version, and ends the same way.
  options.args = {"-h"};
  const RunResult help = run_hold(options);
  EXPECT_EQ(help.exit_code, 141) << help.describe();
  EXPECT_EQ(help.err, "");
  // Standard error is not standard output: the usage of a bare call still reaches it.
  options.args = {};
  const RunResult r = run_hold(options);
  EXPECT_EQ(r.exit_code, 1) << r.describe();
  EXPECT_EQ(r.err, std::string(kUsageText));
}

}  // namespace
}  // namespace ovix::test
