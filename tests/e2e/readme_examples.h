// The README's command lines and how the tests prove each of them. Every line of a ```sh block
// of README.md (a line ending in "\" continues on the next; a comment of two blanks and "#" is
// cut; comment lines are skipped) has exactly one entry here, and every entry's line is in the
// README: a line added, changed or dropped there without its entry fails ReadmeExamples.
//
// Most lines are run as written, in a folder whose `build` is this build, with a sandbox home and
// the fakes of tests/fakes as the agent tools and as `tailscale`; `<id>` and `<request_id>`
// become the session and the prompt the run has made, and the private network's example address
// the daemon's own. The few that cannot run here name the test that does the same. A line shown
// more than once (an attach to each kind of session) may have an entry for each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ovix::test {

enum class Proof {
  kRun,         // run with bash -c; its status and output are checked
  kRunOnTerminal,  // run on a terminal the test owns, which then types Ctrl-\ .
  kCrashThenRun,   // the session it names is first killed as a crash would, then run
  kTest,           // not run: `shows` names the test (in the same program) that does the same
  kCi,             // the command CI runs (.ci/run), so every CI run proves it
};

struct ReadmeExample {
  std::string_view line;     // as the README shows it
  std::string_view program;  // the test program that proves it: "e2e" or "listen_e2e"
  std::string_view session;  // what <id> names: "terminal", or the tool of the lane
  Proof proof;
  int status = 0;            // kRun*: the exit status
  // kRun*: a text the output holds (<id> replaced); one that a verb prints whether or not the
  // holder's confirmation came in its short wait. kTest: the test that does the same.
  std::string_view shows = {};
  std::string_view logged = {};  // kRun in listen_e2e: a text the daemon's log comes to hold
};

inline const std::vector<ReadmeExample>& readme_examples() {
  static const std::vector<ReadmeExample> examples = {
      {"scripts/run", "e2e", "", Proof::kTest, 0, "RunScript.ShellStartsHereDetachesAndEnds"},
      {"scripts/test", "e2e", "", Proof::kCi},
      {"build/ovix-hold list", "e2e", "terminal", Proof::kRun, 0, "<id> "},
      {"build/ovix-hold attach <id>", "e2e", "terminal", Proof::kRunOnTerminal, 0,
       "[detached from <id>]"},
      {"build/ovix-hold end <id>", "e2e", "terminal", Proof::kRun, 0, "ended <id>"},
      {"build/ovix-hold --help", "e2e", "", Proof::kRun, 0, "ovix-hold attach <id> [--read-only]"},
      {"build/ovix-hold attach --help", "e2e", "", Proof::kRun, 0,
       "usage: ovix-hold attach <id> [--read-only]\n"},
      // A session started without attaching, then attached: its program starts for that viewer.
      {R"(setsid build/ovix-hold --id <id> --cwd ~/src/app -- "$SHELL" </dev/null >/dev/null 2>&1 &)",
       "e2e", "detached", Proof::kRun, 0, ""},
      {"build/ovix-hold attach <id>", "e2e", "detached", Proof::kRunOnTerminal, 0,
       "[detached from <id>]"},
      {"build/ovix-hold new --agent claude --cwd ~/src/app --allow-cli-answers", "e2e", "claude",
       Proof::kRun, 0, R"("cli_answers":true,"id":")"},
      {"build/ovix-hold say <id> \"fix the failing test\"", "e2e", "claude", Proof::kRun, 0,
       R"("op":"say")"},
      {"build/ovix-hold events <id> --since 0 --wait 30", "e2e", "claude", Proof::kRun, 0,
       R"("seq":1)"},
      {"build/ovix-hold answer <id> <request_id> allow", "e2e", "claude", Proof::kRun, 0,
       R"("op":"answer")"},
      {"build/ovix-hold interrupt <id>", "e2e", "claude", Proof::kRun, 0, R"("op":"interrupt")"},
      {"build/ovix-hold set-model <id> opus", "e2e", "claude", Proof::kRun, 0,
       R"("op":"set_model")"},
      {"build/ovix-hold new --agent codex --cwd ~/src/app", "e2e", "codex", Proof::kRun, 0,
       R"("source":"codex")"},
      {"build/ovix-hold new --agent grok --cwd ~/src/app", "e2e", "grok", Proof::kRun, 0,
       R"("source":"grok")"},
      {"build/ovix-hold new --agent sorl --cwd ~/src/app", "e2e", "sorl", Proof::kRun, 0,
       R"("source":"sorl")"},
      {"build/ovix-hold models <id>", "e2e", "sorl", Proof::kRun, 0, R"("schema":"ovix.models.v1")"},
      {"build/ovix-hold models --agent grok", "e2e", "", Proof::kRun, 0, R"("source":"grok")"},
      {"build/ovix-hold list --recoverable", "e2e", "claude", Proof::kCrashThenRun, 0, "<id>"},
      {"build/ovix-hold recover <id>", "e2e", "claude", Proof::kRun, 0,
       R"("recovered_from":"<id>")"},
      {"build/mox-listen --help", "listen_e2e", "", Proof::kRun, 0, "usage: mox-listen\n"},
      {"nohup build/mox-listen >/dev/null 2>&1 &", "listen_e2e", "", Proof::kRun, 0, "",
       " I remote: serving on "},
      {R"(bash -c 'exec 3<>"/dev/tcp/$0/7475"; echo "$1" >&3; cat <&3' 100.101.102.103 '{"op":"list"}')",
       "listen_e2e", "", Proof::kRun, 0, R"("sessions":[)"},
      {R"(bash -c 'exec 3<>"/dev/tcp/$0/7475"; echo "$1" >&3; cat <&3' 100.101.102.103 '{"op":"follow","id":"ab12cd34","view":"digest"}')",
       "listen_e2e", "", Proof::kTest, 0, "RemoteAccess.FollowViewsResumeHeartbeatAndEnd"},
      {R"(python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1]); s.sendall(sys.argv[2].encode()); print(s.recv(65536).decode(), end="")' ~/"Library/Application Support/Mox/listener.sock" '{"op":"live"}')",
       "listen_e2e", "", Proof::kRun, 0, R"({"rows":[]})"},
  };
  return examples;
}

// The command lines of the ```sh blocks of a README's text, in order.
inline std::vector<std::string> readme_command_lines(std::string_view text) {
  std::vector<std::string> lines;
  bool in_sh = false;
  std::string pending;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.starts_with("```")) {
      in_sh = line == "```sh";
      continue;
    }
    if (!in_sh) continue;
    if (!pending.empty()) {
      const std::size_t first = line.find_first_not_of(' ');
      line = pending + (first == std::string::npos ? "" : line.substr(first));
      pending.clear();
    }
    if (line.ends_with("\\")) {
      line.pop_back();
      while (line.ends_with(" ")) line.pop_back();
      pending = line + " ";
      continue;
    }
    if (const std::size_t comment = line.find("  #"); comment != std::string::npos) {
      line.erase(comment);
    }
    while (line.ends_with(" ")) line.pop_back();
    if (line.empty() || line.starts_with("#")) continue;
    lines.push_back(line);
  }
  return lines;
}

// Whether this test program has the test "<Suite>.<Name>".
inline bool test_exists(std::string_view full_name) {
  const auto* unit = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const auto* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      if (std::string(suite->name()) + "." + suite->GetTestInfo(j)->name() == full_name) return true;
    }
  }
  return false;
}

// `text` with every `from` replaced by `to`.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace ovix::test
