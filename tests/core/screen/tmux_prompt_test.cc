// End to end: a real terminal program under tmux draws a prompt; the screen is read with
// capture-pane, the terminal prompt record chooses the keys, and tmux types them into the pane.
// The program (fixtures/picker.sh) prints what it received.
//
// Every tmux here talks to a private server on a socket in a fresh folder, started with no
// configuration file, and the server is killed at the end. Waits are for conditions, with a
// generous deadline.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "core/screen/term_prompt.h"
#include "e2e/harness.h"
#include "test_paths.h"

namespace mox {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace t = ovix::test;

constexpr auto kWait = 60s;

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class Tmux {
 public:
  Tmux() : program_(findProgram("tmux")), socket_(dir_ / "tmux.sock") {
    env_.set("LC_ALL", "C.UTF-8").set("TERM", "xterm-256color").unset("TMUX").unset("TMUX_PANE");
  }

  ~Tmux() {
    if (program_.empty()) return;
    run({"kill-server"});
    // The server and the pane's program were adopted by this process (a child subreaper):
    // make sure both are gone and reaped.
    if (pane_ > 1) t::kill_and_reap(pane_);
    if (server_ > 1) t::kill_and_reap(server_);
  }

  bool available() const { return !program_.empty(); }

  // Starts the private server with one session running `command`.
  t::RunResult start(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"new-session", "-d", "-s", "prompt", "-x", "100", "-y", "30"};
    args.insert(args.end(), command.begin(), command.end());
    t::RunResult r = run(args);
    if (r.exit_code == 0) {
      server_ = pidOf("#{pid}");
      pane_ = pidOf("#{pane_pid}");
    }
    return r;
  }

  // The visible rows of the pane joined by "\n".
  std::string screen() { return run({"capture-pane", "-p", "-t", "prompt"}).out; }

  // Types the bytes given as hexadecimal digits into the pane.
  t::RunResult type(const std::string& hex) {
    std::vector<std::string> args = {"send-keys", "-t", "prompt", "-H"};
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) args.push_back(hex.substr(i, 2));
    return run(args);
  }

 private:
  t::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", "-S", socket_, "-f", "/dev/null"});
    t::RunOptions options;
    options.args = std::move(args);
    options.env = env_;
    options.deadline = kWait;
    return t::run(program_, options);
  }

  pid_t pidOf(const std::string& format) {
    const std::string out = run({"display-message", "-p", "-t", "prompt", format}).out;
    return static_cast<pid_t>(std::atoi(out.c_str()));
  }

  t::TempDir dir_;
  std::string program_;
  std::string socket_;
  t::Env env_;
  pid_t server_ = -1;
  pid_t pane_ = -1;
};

const std::string kScript = ovix::test::source_dir() + "/tests/core/screen/fixtures/picker.sh";

// Starts the script, waits for the record of its screen in `state` to be of `kind`, checks that
// its second option is "No" with `keys`, types them and waits for the script to receive "No".
// Returns the record.
Json answerNo(const std::string& state, const std::string& kind, const std::string& keys) {
  Tmux tmux;
  EXPECT_TRUE(tmux.available()) << "tmux is not installed (scripts/setup installs it)";
  if (!tmux.available()) return {};
  const t::RunResult started = tmux.start({"bash", kScript});
  EXPECT_EQ(started.exit_code, 0) << started.describe();

  std::string screen;
  Json record;
  EXPECT_TRUE(t::wait_until(
      [&] {
        screen = tmux.screen();
        record = TermPrompt::read(screen, state);
        // The footer is drawn last: with it on the screen, the options above are whole.
        return record["kind"] == kind && screen.find("Esc to cancel") != std::string::npos;
      },
      kWait))
      << "screen:\n" << screen << "\nrecord: " << record.dump();
  if (record["kind"] != kind || record["options"].size() != 2) return record;
  EXPECT_EQ(record["question"], "Do you want to proceed?");
  const Json& no = record["options"][1];
  EXPECT_EQ(no["label"], "No");
  EXPECT_EQ(no["keys"], keys);
  if (no["keys"] != keys) return record;

  const t::RunResult typed = tmux.type(keys);
  EXPECT_EQ(typed.exit_code, 0) << typed.describe();
  EXPECT_TRUE(t::wait_until(
      [&] {
        screen = tmux.screen();
        return screen.find("received: No") != std::string::npos;
      },
      kWait))
      << "screen:\n" << screen;
  return record;
}

TEST(TermPromptTmux, ThePickersKeysChooseTheSecondOption) {
  // The cursor stands on "Yes": one cursor down, then Enter.
  const Json record = answerNo("working", "picker", "1b5b420d");
  EXPECT_EQ(record["cursor"], 0);
  EXPECT_EQ(record["escape"], "cancel");
}

TEST(TermPromptTmux, WhileWaitingTheScreenIsAPermissionPrompt) {
  // The digit key of the second answer.
  const Json record = answerNo("waiting", "permission", "32");
  EXPECT_EQ(record["reason"], "");
}

}  // namespace
}  // namespace mox
