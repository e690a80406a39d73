// The client verbs against a real holder: `attach` in a terminal the test owns (kept output,
// typed keys, the window size, detaching, read-only, a session that ends while attached) and
// `end` of a live holder.
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/holder_fixture.h"
#include "e2e/pty_fixture.h"
#include "e2e/session_files.h"
#include "hold/verbs/attach.h"
#include "rude/frame.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

// The session's program: says "ready", answers "size" with its terminal's size, echoes every
// other line as "got=<line>", and ends at "quit".
const std::vector<std::string> kProgram = {
    "/bin/sh", "-c",
    "printf 'ready\\n'; while IFS= read -r line; do case \"$line\" in "
    "size) echo \"size=$(stty size)\";; quit) exit 0;; *) echo \"got=$line\";; esac; done"};

class Held : public ::testing::Test {
 protected:
  // Starts the holder and has its program started at once, by a first viewer that asks for a
  // size; that viewer stays connected and owns the size until an attach claims it.
  void start_program() {
    first.emplace(holder.start_with_viewer());
    ASSERT_TRUE(first->connected()) << holder.stderr_text();
    ASSERT_TRUE(holder.until_record([](const Json&) { return true; }));
  }

  PtyProcess attach(std::vector<std::string> args) {
    args.insert(args.begin(), "attach");
    PtyProcess::Options options;
    options.args = std::move(args);
    options.env = sandbox.env;
    options.stderr_path = err_path;
    options.cols = 100;
    options.rows = 30;
    return PtyProcess::start(hold_program(), options);
  }
  std::string err() const { return read_file(err_path).value_or(""); }

  static constexpr const char* kId = "c0ffee01";
  Sandbox sandbox;
  Holder holder{sandbox, kProgram, {}, {}, kId};
  std::optional<Conn> first;
  std::string err_path = sandbox.path("attach.err");
};

// Types `line` and Enter until `want` shows on the terminal: a line typed before the program
// has caught up with a window change would show the old size, so asking again is the wait.
bool ask_until(PtyProcess& tty, const std::string& line, const std::string& want) {
  return wait_until([&] {
    tty.type(line + "\r");
    return tty.read_until(want, 200ms);
  });
}

TEST_F(Held, AttachRelaysFollowsTheWindowAndDetaches) {
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  PtyProcess tty = attach({kId});
  // The program starts at the attached terminal's size.
  ASSERT_TRUE(tty.read_until("ready")) << tty.output();
  ASSERT_TRUE(ask_until(tty, "size", "size=30 100")) << tty.output();

  tty.type("hello\r");
  ASSERT_TRUE(tty.read_until("got=hello")) << tty.output();

  tty.resize(120, 40);
  ASSERT_TRUE(ask_until(tty, "size", "size=40 120")) << tty.output();

  tty.type("\x1c");
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_EQ(err(), std::string("\r\n[detached from ") + kId + "]\n");
  EXPECT_TRUE(tty.output().ends_with(terminal_reset({})));
  EXPECT_TRUE((tty.attributes().c_lflag & ICANON) != 0);

  // The session lives on, and a new attach gets the output kept so far.
  PtyProcess again = attach({kId});
  ASSERT_TRUE(again.read_until("got=hello")) << again.output();
  again.type("\x1c");
  EXPECT_TRUE(exited(again.wait(), 0));
}

TEST_F(Held, ReadOnlyInputNeverReachesTheProgram) {
  start_program();
  PtyProcess watcher = attach({kId, "--read-only"});
  ASSERT_TRUE(watcher.read_until("ready")) << watcher.output();
  watcher.type("secret\r");
  watcher.resize(50, 10);
  watcher.type("\x1c");
  EXPECT_TRUE(exited(watcher.wait(), 0));

  // A driver's line comes after the watcher's: had the program got "secret", it would have
  // answered it first.
  PtyProcess driver = attach({kId});
  ASSERT_TRUE(driver.read_until("ready"));
  driver.type("check\r");
  ASSERT_TRUE(driver.read_until("got=check")) << driver.output();
  EXPECT_EQ(driver.output().find("secret"), std::string::npos) << driver.output();
  // The watcher's window change did not reach the program either: its size is still the
  // driver's, which claimed it.
  ASSERT_TRUE(ask_until(driver, "size", "size=30 100")) << driver.output();
  driver.type("\x1c");
  EXPECT_TRUE(exited(driver.wait(), 0));
}

TEST_F(Held, SessionThatEndsEndsTheAttach) {
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  PtyProcess tty = attach({kId});
  ASSERT_TRUE(tty.read_until("ready"));
  tty.type("hello\r");
  ASSERT_TRUE(tty.read_until("got=hello")) << tty.output();
  tty.type("quit\r");
  // The program has exited: the attach ends by itself, and the holder keeps the session.
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_EQ(err(), std::string("\r\n[session ended: ") + kId + "]\n");
  EXPECT_TRUE(tty.output().ends_with(terminal_reset({})));
  EXPECT_TRUE((tty.attributes().c_lflag & ICANON) != 0);
  EXPECT_TRUE(holder.until_record([](const Json& r) { return r.value("state", "") == "exited"; }));
  EXPECT_TRUE(exists(holder.socket_path()));

  // A later attach to the exited session shows the output kept, then ends the same way, and
  // changes nothing.
  PtyProcess again = attach({kId, "--read-only"});
  EXPECT_TRUE(exited(again.wait(), 0));
  again.read_to_end();
  EXPECT_TRUE(again.output().ends_with("got=hello\r\nquit\r\n" + terminal_reset({})))
      << again.output();
  EXPECT_EQ(err(), std::string("\r\n[session ended: ") + kId + "]\n");
  EXPECT_TRUE(exists(holder.socket_path()));
  const RunResult end = run_hold(sandbox, {"end", kId});
  EXPECT_EQ(end.out, std::string("ended ") + kId + "\n") << end.describe();
}

// The status that says the program exited comes after everything the program wrote, so a
// viewer that stops at that status (an attach does) has seen it all. A shell that echoes "exit",
// says "exit" and ends races the holder's reading with its end: the race is run many times.
TEST(HeldProgram, ExitedStatusComesAfterTheLastOutput) {
  for (int round = 0; round < 40; ++round) {
    Sandbox sandbox;
    Holder holder{sandbox, {"/bin/bash", "--norc", "-i"}, {}, {}, "1a57e0d6"};
    Conn viewer = holder.start_with_viewer();
    ASSERT_TRUE(viewer.connected()) << holder.stderr_text();
    // A prompt of its own, which the echo of the line that sets it does not show.
    ASSERT_TRUE(viewer.send_input("PS1=prom'pt$ '\r"));
    ASSERT_TRUE(viewer.until_output("prompt$ ")) << viewer.output();
    ASSERT_TRUE(viewer.send_input("exit\r"));
    ASSERT_TRUE(viewer.until_json([](const nlohmann::json& j) { return j.value("state", "") == "exited"; }));
    const std::string output = viewer.output();
    const std::string last = output.substr(output.rfind("prompt$ "));
    // The echo of the line, then the shell's own word as it leaves.
    EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 2) << "round " << round << ": " << last;
  }
}

// "What did my job print before it ended?": an attach to a session whose program printed and
// exited draws what it printed and ends as the session's end does, status 0; one whose program
// printed nothing ends at once.
TEST(HeldProgram, AttachToAnExitedSessionShowsItsLastOutput) {
  struct Case {
    std::string script;
    std::string shown;
  } cases[] = {
      {"echo DONE-$((3+4)); exit 7", "DONE-7\r\n"},
      {"exit 3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Sandbox sandbox;
    Holder holder{sandbox, {"/bin/sh", "-c", c.script}, {}, {}, "ec5"};
    Conn first = holder.start_with_viewer();
    ASSERT_TRUE(first.connected()) << holder.stderr_text();
    ASSERT_TRUE(holder.until_record([](const Json& r) { return r.value("state", "") == "exited"; }));
    const std::string err_path = sandbox.path("attach.err");
    PtyProcess tty = start_hold_on_terminal(sandbox, {"attach", "ec5"}, err_path);
    EXPECT_TRUE(exited(tty.wait(), 0));
    tty.read_to_end();
    EXPECT_EQ(tty.output(), c.shown + terminal_reset({}));
    EXPECT_EQ(read_file(err_path).value_or(""), "\r\n[session ended: ec5]\n");
  }
}

// A user's shell in a held session, as a terminal user meets it: attaching to the session from
// inside itself is refused and leaves the attach that shows it as it was; leaving the shell
// ends the attach.
TEST(HeldShell, SelfAttachIsRefusedAndExitEndsTheAttach) {
  Sandbox sandbox;
  Holder holder{sandbox, {"/bin/sh"}, {}, {}, "5e1f5e1f"};
  ASSERT_TRUE(holder.start()) << holder.stderr_text();
  const std::string err_path = sandbox.path("attach.err");
  PtyProcess tty = start_hold_on_terminal(sandbox, {"attach", "5e1f5e1f"}, err_path);
  // What the shell prints differs from what was typed, so the echo of a line is never its answer.
  tty.type("echo ready-$((1+1))\r");
  ASSERT_TRUE(tty.read_until("ready-2")) << tty.output();

  tty.type(hold_program() + " attach \"$MOX_SESSION\"; echo \"status=$?\"\r");
  ASSERT_TRUE(tty.read_until("status=3")) << tty.output();
  EXPECT_NE(tty.output().find("ovix-hold: 5e1f5e1f is the session this terminal is in"),
            std::string::npos)
      << tty.output();
  // No loop: the shell answers, and the holder is not busy feeding itself.
  tty.type("echo still-$((20+1))\r");
  ASSERT_TRUE(tty.read_until("still-21")) << tty.output();

  tty.type("exit\r");
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_EQ(read_file(err_path).value_or(""), "\r\n[session ended: 5e1f5e1f]\n");
  EXPECT_TRUE((tty.attributes().c_lflag & ICANON) != 0);
}

TEST_F(Held, EndOfALiveHolder) {
  start_program();
  put_file(holder.marks_dir() + "/gate", "x");
  // The holder, a child of the test, is reaped only afterwards: an exited holder is gone.
  const RunResult r = run_hold(sandbox, {"end", kId});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(r.out, std::string("ended ") + kId + "\n");
  EXPECT_EQ(r.err, "");
  for (const std::string& gone : {holder.record_path(), holder.socket_path(), holder.marks_dir()}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  EXPECT_TRUE(exists(holder.log_path()));
}

}  // namespace
}  // namespace ovix::test
