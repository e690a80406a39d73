// `attach` in a terminal the test owns, against a stand-in holder on the session's socket: what
// it sends (focus before size, typed bytes, a read-only hello), what it shows, how it detaches,
// and that the terminal is given back whatever ends the attach.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "e2e/fake_holder.h"
#include "e2e/harness.h"
#include "e2e/pty_fixture.h"
#include "e2e/session_files.h"
#include "hold/verbs/attach.h"
#include "rude/frame.h"

namespace ovix::test {
namespace {

using Json = nlohmann::json;

Frame json_request(const Json& value) { return {kFrameJson, value.dump()}; }
const Frame kFocus = json_request({{"op", "focus"}});
Frame resize(int cols, int rows) {
  return json_request({{"cols", cols}, {"op", "resize"}, {"rows", rows}});
}
Frame input(const std::string& bytes) { return {kFrameInput, bytes}; }

bool cooked(const termios& attrs) { return (attrs.c_lflag & ICANON) && (attrs.c_lflag & ECHO); }

class Attach : public ::testing::Test {
 protected:
  void SetUp() override {
    put_record(sandbox, "ab", {{"boot_id", this_boot()}, {"holder", "ovix-hold 0.1.0+b7077b791"},
                               {"holder_pid", ::getpid()}, {"lane", "raw"}});
  }
  PtyProcess attach(std::vector<std::string> args, unsigned short cols = 100,
                    unsigned short rows = 30) {
    args.insert(args.begin(), "attach");
    PtyProcess::Options options;
    options.args = std::move(args);
    options.env = sandbox.env;
    options.stderr_path = err_path;
    options.cols = cols;
    options.rows = rows;
    return PtyProcess::start(hold_program(), options);
  }
  std::string err() const { return read_file(err_path).value_or(""); }
  std::string file(const std::string& name) const { return sandbox.sessions + "/" + name; }
  static FakeHolder::Options greeting() {
    FakeHolder::Options options;
    options.kept_output = "kept-output";
    return options;
  }

  Sandbox sandbox;
  std::string err_path = sandbox.path("err");
};

TEST_F(Attach, RelaysFollowsTheWindowAndDetaches) {
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"ab"});
  // The terminal's size, claimed first.
  ASSERT_TRUE(holder.wait_for([](auto& f) { return f.size() >= 2; }));
  EXPECT_EQ(holder.received(), (std::vector<Frame>{kFocus, resize(100, 30)}));
  ASSERT_TRUE(tty.read_until("kept-output"));
  EXPECT_FALSE(cooked(tty.attributes()));

  tty.type("hi");
  ASSERT_TRUE(holder.wait_for([](auto& f) { return f.size() >= 3; }));
  EXPECT_EQ(holder.received().back(), input("hi"));

  tty.resize(132, 43);
  ASSERT_TRUE(holder.wait_for([](auto& f) { return f.size() >= 5; }));
  EXPECT_EQ(holder.received()[3], kFocus);
  EXPECT_EQ(holder.received()[4], resize(132, 43));

  holder.send(kFrameOutput, "live-output");
  ASSERT_TRUE(tty.read_until("live-output"));

  tty.type("xy\x1c" "zz");
  EXPECT_TRUE(exited(tty.wait(), 0));
  ASSERT_TRUE(holder.wait_until_all_closed());
  tty.read_to_end();
  EXPECT_EQ(holder.received().back(), input("xy"));
  EXPECT_EQ(holder.received().size(), 6u);
  EXPECT_EQ(err(), "\r\n[detached from ab]\n");
  // The output never entered the alternate screen: the terminal is not told to leave it.
  EXPECT_TRUE(tty.output().ends_with(terminal_reset({})));
  EXPECT_EQ(tty.output().find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(cooked(tty.attributes()));
}

TEST_F(Attach, ReadOnlyOnlyWatches) {
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"--read-only", "ab"});
  ASSERT_TRUE(tty.read_until("kept-output"));
  tty.resize(90, 20);
  // Output sent after the window change reaches the screen only after the change was seen.
  holder.send(kFrameOutput, "marker");
  ASSERT_TRUE(tty.read_until("marker"));
  tty.type("typed");
  tty.type("\x1c");
  EXPECT_TRUE(exited(tty.wait(), 0));
  ASSERT_TRUE(holder.wait_until_all_closed());
  const Frame hello = json_request({{"mode", "read_only"}, {"op", "hello"}});
  EXPECT_EQ(holder.received(), std::vector<Frame>{hello});
  EXPECT_EQ(err(), "\r\n[detached from ab]\n");
}

TEST_F(Attach, SessionThatEndsEndsTheAttach) {
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"ab", "--read-only"});
  ASSERT_TRUE(tty.read_until("kept-output"));
  holder.send(kFrameJson, R"({"of":"attach","op":"refused","reason":"owner_only"})");
  holder.close_connections();
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_EQ(err(), "\r\n[refused: owner_only]\r\n\r\n[session ended: ab]\n");
  EXPECT_TRUE(tty.output().ends_with(terminal_reset({})));
  EXPECT_TRUE(cooked(tty.attributes()));
}

// Also when the session had the terminal in the alternate screen: it is left as it was entered.
TEST_F(Attach, TerminalGivenBackOnAFatalSignal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    FakeHolder holder(file("ab.sock"), greeting());
    PtyProcess tty = attach({"ab"});
    ASSERT_TRUE(tty.read_until("kept-output"));
    ASSERT_FALSE(cooked(tty.attributes()));
    holder.send(kFrameOutput, "\x1b[?47hfull-screen");
    ASSERT_TRUE(tty.read_until("full-screen"));
    ::kill(tty.pid(), sig);
    const auto status = tty.wait();
    ASSERT_TRUE(status && WIFSIGNALED(*status)) << sig;
    EXPECT_EQ(WTERMSIG(*status), sig);
    tty.read_to_end();
    EXPECT_TRUE(tty.output().ends_with("full-screen" + terminal_reset({.screen = AltScreen::k47})))
        << sig;
    EXPECT_TRUE(cooked(tty.attributes())) << sig;
  }
}

TEST_F(Attach, WindowWithoutColumnsSendsFocusOnly) {
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"ab"}, 0, 0);
  ASSERT_TRUE(tty.read_until("kept-output"));
  tty.type("\x1c");
  EXPECT_TRUE(exited(tty.wait(), 0));
  ASSERT_TRUE(holder.wait_until_all_closed());
  EXPECT_EQ(holder.received(), std::vector<Frame>{kFocus});
}

TEST_F(Attach, UnreadableRecordWithALiveSocket) {
  put_file(file("ab.json"), "{broken");
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"ab"});
  ASSERT_TRUE(tty.read_until("kept-output"));
  tty.type("\x1c");
  EXPECT_TRUE(exited(tty.wait(), 0));
}

TEST_F(Attach, Refusals) {
  const RunResult piped = run_hold(sandbox, {"attach", "ab"});
  EXPECT_EQ(piped.exit_code, 1) << piped.describe();
  EXPECT_EQ(piped.err, "ovix-hold: attach needs a terminal on stdin and stdout\n");

  put_record(sandbox, "a1", {{"holder_pid", ::getpid()}, {"lane", "agent"}});
  struct Case {
    std::string id;
    int status;
    std::string err;
  } cases[] = {
      {"../ab", 2, "ovix-hold: no session ../ab\n"},
      {"0123456789abcdef0", 2, "ovix-hold: no session 0123456789abcdef0\n"},
      {"cd", 2, "ovix-hold: no session cd\n"},
      {"a1", 3,
       "ovix-hold: a1 is an agent-lane session (no terminal): use `ovix-hold events a1` / `say`\n"},
      // A record, but nobody on its socket.
      {"ab", 4, "ovix-hold: holder for ab did not answer\n"},
  };
  for (const Case& c : cases) {
    PtyProcess tty = attach({c.id});
    EXPECT_TRUE(exited(tty.wait(), c.status)) << c.id;
    EXPECT_EQ(err(), c.err);
    // Refused before it touched the terminal.
    EXPECT_TRUE(cooked(tty.attributes())) << c.id;
    tty.read_to_end();
    EXPECT_EQ(tty.output(), "") << c.id;
  }

  // From inside the session itself: refused before it connects or touches the terminal. Only
  // the same id is refused.
  FakeHolder holder(file("ab.sock"), greeting());
  sandbox.env.set("MOX_SESSION", "ab");
  PtyProcess inside = attach({"ab", "--read-only"});
  EXPECT_TRUE(exited(inside.wait(), 3));
  EXPECT_EQ(err(), "ovix-hold: ab is the session this terminal is in\n");
  EXPECT_TRUE(cooked(inside.attributes()));
  inside.read_to_end();
  EXPECT_EQ(inside.output(), "");
  EXPECT_TRUE(holder.received().empty());

  sandbox.env.set("MOX_SESSION", "AB");
  PtyProcess other = attach({"ab"});
  ASSERT_TRUE(other.read_until("kept-output"));
  other.type("\x1c");
  EXPECT_TRUE(exited(other.wait(), 0));
}

// A status saying the session's program has exited ends the attach as the session's end does;
// output that came before it is shown, and the connection is left at once.
TEST_F(Attach, ExitedStatusEndsTheAttach) {
  FakeHolder holder(file("ab.sock"), greeting());
  PtyProcess tty = attach({"ab"});
  ASSERT_TRUE(tty.read_until("kept-output"));
  // A status of a live session changes nothing.
  holder.send(kFrameJson, R"({"id":"ab","lane":"raw","state":"working"})");
  holder.send(kFrameOutput, "last-words");
  holder.send(kFrameJson, R"({"exit_code":0,"id":"ab","lane":"raw","state":"exited"})");
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_NE(tty.output().find("last-words"), std::string::npos) << tty.output();
  EXPECT_TRUE(tty.output().ends_with(terminal_reset({})));
  EXPECT_EQ(err(), "\r\n[session ended: ab]\n");
  EXPECT_TRUE(cooked(tty.attributes()));
  EXPECT_TRUE(holder.wait_until_all_closed());
}

}  // namespace
}  // namespace ovix::test
