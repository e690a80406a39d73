// scripts/run as a newcomer meets it, in a terminal the test owns: the line that names the new
// session and how to leave and come back, a shell that starts in the folder it was run from,
// a detach that leaves the session running, and an `exit` that ends the session; and its help.
//
// The script runs unchanged from a copy of the checkout's scripts folder whose `setup` only
// notes what it was asked to build, beside a `build` that is this build: the test neither
// installs packages nor builds.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/pty_fixture.h"
#include "e2e/session_files.h"
#include "test_paths.h"

namespace ovix::test {
namespace {

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root + "/scripts");
    std::filesystem::copy_file(ovix::test::source_dir() + "/scripts/run", root + "/scripts/run");
    put_file(root + "/scripts/setup", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/asked\"\n");
    ::chmod((root + "/scripts/setup").c_str(), 0755);
    std::filesystem::create_directory_symlink(ovix::test::build_dir(), root + "/build");
    std::filesystem::create_directories(work);
    sandbox.env.set("SHELL", "/bin/sh");
  }

  // Holders the script started detach from it: whatever a test left running is ended here.
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.sessions, ignored)) {
      if (entry.path().extension() == ".json") run_hold(sandbox, {"end", entry.path().stem()});
    }
  }

  PtyProcess run_script() {
    PtyProcess::Options options;
    options.env = sandbox.env;
    options.stderr_on_terminal = true;
    options.cwd = work;
    return PtyProcess::start(root + "/scripts/run", options);
  }

  // Reads until the script's first line is whole; the id it names, or "" at the deadline.
  static std::string session_line(PtyProcess& tty) {
    wait_until([&] { return tty.read_until("\n", 20ms) && !id_of(tty.output()).empty(); });
    return id_of(tty.output());
  }

  // The id that the script's first line names.
  static std::string id_of(const std::string& output) {
    std::smatch m;
    const std::regex first("Session ([0-9a-f]{8}), a shell in ([^ ]+)\\. Ctrl-\\\\ detaches; "
                           "come back with: ([^\r\n]+) attach ([0-9a-f]{8})\r?\n");
    if (!std::regex_search(output, m, first) || m[1] != m[4]) return "";
    return m[1];
  }

  Sandbox sandbox;
  std::string root = sandbox.path("checkout");
  std::string work = sandbox.path("work");
};

TEST_F(RunScript, ShellStartsHereDetachesAndEnds) {
  PtyProcess tty = run_script();
  const std::string id = session_line(tty);
  ASSERT_FALSE(id.empty()) << tty.output();
  EXPECT_NE(tty.output().find("a shell in " + work + ". "), std::string::npos) << tty.output();
  EXPECT_NE(tty.output().find(root + "/build/ovix-hold attach " + id), std::string::npos);

  // The shell runs in the caller's folder, inside the new session.
  tty.type("echo \"at=$(pwd) in=$MOX_SESSION\"\r");
  ASSERT_TRUE(tty.read_until("at=" + work + " in=" + id)) << tty.output();

  tty.type("\x1c");
  ASSERT_TRUE(tty.read_until("[detached from " + id + "]")) << tty.output();
  ASSERT_TRUE(tty.read_until("Session " + id + " lives on.")) << tty.output();
  EXPECT_TRUE(exited(tty.wait(), 0));
  tty.read_to_end();
  EXPECT_NE(tty.output().find("attach again:   " + root + "/build/ovix-hold attach " + id),
            std::string::npos)
      << tty.output();
  EXPECT_EQ(read_file(root + "/scripts/asked"), "ovix-hold mox-listen\n");

  const RunResult listed = run_hold(sandbox, {"list"});
  EXPECT_NE(listed.out.find(id), std::string::npos) << listed.out;

  // Back again with the line it printed; leaving the shell ends that attach.
  PtyProcess::Options again;
  again.args = {"attach", id};
  again.env = sandbox.env;
  again.stderr_on_terminal = true;
  PtyProcess back = PtyProcess::start(hold_program(), again);
  back.type("echo back-$((1+1))\r");
  ASSERT_TRUE(back.read_until("back-2")) << back.output();
  back.type("exit\r");
  ASSERT_TRUE(back.read_until("[session ended: " + id + "]")) << back.output();
  EXPECT_TRUE(exited(back.wait(), 0));
  const RunResult ended = run_hold(sandbox, {"end", id});
  EXPECT_EQ(ended.out, "ended " + id + "\n") << ended.describe();
}

// Asked alone, it says what it does and its one form; any other argument, one after the
// question included, is refused with the same text. Either way nothing is installed, built or
// started.
TEST_F(RunScript, HelpAndArgumentsStartNothing) {
  RunOptions options;
  options.env = sandbox.env;
  options.cwd = work;
  for (const char* help : {"--help", "-h"}) {
    options.args = {help};
    const RunResult r = run(root + "/scripts/run", options);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_TRUE(r.out.starts_with("usage: scripts/run\nStarts a held session of your login shell"))
        << r.out;
    EXPECT_EQ(r.err, "");
    for (const std::vector<std::string>& other :
         std::vector<std::vector<std::string>>{{"foo"}, {"--id"}, {help, "extra"}, {help, help}}) {
      options.args = other;
      const RunResult refused = run(root + "/scripts/run", options);
      EXPECT_EQ(refused.exit_code, 1) << refused.describe();
      EXPECT_EQ(refused.err, "run: unknown argument " + other.back() + "\n" + r.out);
      EXPECT_EQ(refused.out, "");
    }
  }
  EXPECT_FALSE(exists(root + "/scripts/asked"));
  EXPECT_FALSE(exists(sandbox.sessions));
}

TEST_F(RunScript, LeavingTheShellEndsTheSession) {
  PtyProcess tty = run_script();
  const std::string id = session_line(tty);
  ASSERT_FALSE(id.empty()) << tty.output();
  tty.type("exit\r");
  ASSERT_TRUE(tty.read_until("[session ended: " + id + "]")) << tty.output();
  ASSERT_TRUE(tty.read_until("Session " + id + " has ended.")) << tty.output();
  EXPECT_TRUE(exited(tty.wait(), 0));
  EXPECT_FALSE(exists(sandbox.sessions + "/" + id + ".json"));
  EXPECT_FALSE(exists(sandbox.sessions + "/" + id + ".sock"));
}

}  // namespace
}  // namespace ovix::test
