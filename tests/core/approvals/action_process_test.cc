/*
 * Starts real programs through ActCommand::runProcess and checks the exit code, the merged output
 * and the time in whole seconds. The fixture hands in an environment with a useless PATH and
 * loader variables, so a program that is found at all shows that the search path was replaced. A
 * test may point folder elsewhere before it calls run. The last test checks the environment step
 * alone, with no process.
 */
#include "core/approvals/action_process.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "approvals_fixture.h"

namespace mox {
namespace {

using ActCommand::Ran;

class ActionProcess : public ::testing::Test {
 protected:
  Ran run(const std::vector<std::string>& argv, double timeout = 60) {
    Environment env = home.env();
    env["PATH"] = "/nowhere";
    env["LD_PRELOAD"] = "/nowhere/preload.so";
    env["LD_LIBRARY_PATH"] = "/nowhere";
    env["LD_AUDIT"] = "/nowhere/audit.so";
    return ActCommand::runProcess(argv, folder, ActCommand::ActionOptions{home.path(), env, timeout});
  }
  test::Home home;
  // Built after home, which is declared first and which it needs. The path is resolved through any
  // symbolic links, because pwd is expected to print exactly this text.
  std::string folder = [this] {
    const std::string f = home.dir / "project";
    ::mkdir(f.c_str(), 0700);
    char real[PATH_MAX];
    return std::string(::realpath(f.c_str(), real));
  }();
};

TEST_F(ActionProcess, RunsInTheFolderWithMergedOutput) {
  // The fields are code, output and seconds, so this also expects the run to take less than a
  // second.
  EXPECT_EQ(run({"pwd"}), (Ran{0, folder + "\n", 0}));
  const Ran both = run({"sh", "-c", "echo out; echo err >&2; echo out2; exit 3"});
  EXPECT_EQ(both.code, 3);
  // The two streams arrive in the order they were written, not one after the other.
  EXPECT_EQ(both.output, "out\nerr\nout2\n");
}

TEST_F(ActionProcess, FixedSearchPathAndNoLoaderVariables) {
  const Ran env = run({"env"});
  ASSERT_EQ(env.code, 0) << env.output;
  // The newline in front ties the match to the start of a line, so a name that merely ends in PATH
  // can't satisfy it.
  EXPECT_NE(env.output.find("\nPATH=" + ActCommand::actionSearchPath(home.path()) + "\n"),
            std::string::npos)
      << env.output;
  EXPECT_EQ(ActCommand::actionSearchPath("/home/ana"),
            "/usr/local/bin:/usr/bin:/bin:/home/ana/.local/bin:/opt/homebrew/bin:"
            "/opt/homebrew/opt/rustup/bin");
  for (const char* name : {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT="}) {
    EXPECT_EQ(env.output.find(name), std::string::npos) << name;
  }
  EXPECT_NE(env.output.find("\nHOME=" + home.path() + "\n"), std::string::npos);

  // A program in ~/.local/bin is found through the path.
  test::writeFile(home.dir / ".local/bin/hello", "#!/bin/sh\necho hello from \"$0\"\n", 0755);
  EXPECT_EQ(run({"hello"}).output, "hello from " + home.path() + "/.local/bin/hello\n");
}

TEST_F(ActionProcess, MissingProgramAndMissingFolder) {
  const Ran missing = run({"no-such-program-here"});
  EXPECT_EQ(missing.code, 127);
  EXPECT_NE(missing.output.find("no-such-program-here"), std::string::npos) << missing.output;
  // The program exists this time but its working folder doesn't. The code is 127 again, and the
  // message names the program, not the folder.
  folder = home.dir / "gone";
  const Ran no_folder = run({"pwd"});
  EXPECT_EQ(no_folder, (Ran{127, "couldn't start pwd: No such file or directory", 0}));
}

TEST_F(ActionProcess, SignalsAndTheDeadlineEndTheRun) {
  // A death by signal reports the signal's own number, not the shell's 128 + number.
  EXPECT_EQ(run({"sh", "-c", "kill -KILL $$"}).code, 9);
  // The limit is 1 second against a sleep of 30, so a result under 30 shows that the program was
  // stopped early.
  const Ran slow = run({"sleep", "30"}, 1);
  EXPECT_EQ(slow.code, 15);  // SIGTERM at the deadline
  EXPECT_GE(slow.seconds, 1);      // the time taken, in whole seconds
  EXPECT_LT(slow.seconds, 30);
}

TEST(ActionEnvironment, ReplacesPathAndDropsLoaderVariables) {
  const Environment out = ActCommand::actionEnvironment(
      {{"PATH", "/evil"}, {"LD_PRELOAD", "x"}, {"LD_AUDIT", "y"}, {"LD_LIBRARY_PATH", "z"},
       {"LANG", "C"}},
      "/h");
  // PATH is replaced even when the caller gives one, and unrelated variables such as LANG pass
  // through.
  EXPECT_EQ(out, (Environment{{"LANG", "C"}, {"PATH", ActCommand::actionSearchPath("/h")}}));
}

}  // namespace
}  // namespace mox
