// The harness's own promises that later tests lean on: standard input reaches the program, a
// hung program is killed at the deadline, and a detached grandchild is reaped here.
#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace ovix::test {
namespace {

TEST(Harness, RunsWithInputAndCollectsBothStreams) {
  RunOptions options;
  options.args = {"-c", "cat; echo err >&2; exit 7"};
  options.stdin_text = std::string(200000, 'x');  // more than a pipe holds at once
  const RunResult r = run("/bin/sh", options);
  EXPECT_EQ(r.exit_code, 7) << r.describe();
  EXPECT_EQ(r.out, *options.stdin_text);
  EXPECT_EQ(r.err, "err\n");
}

TEST(Harness, KillsAProgramThatOutlivesItsDeadline) {
  RunOptions options;
  options.args = {"-c", "exec sleep 600"};
  options.deadline = 300ms;
  const RunResult r = run("/bin/sh", options);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(Harness, ReapsADetachedGrandchild) {
  RunOptions options;
  // The shell leaves a child behind that still holds the output pipe, and ends.
  options.args = {"-c", "sleep 600 & echo $!"};
  const RunResult r = run("/bin/sh", options);
  ASSERT_EQ(r.exit_code, 0) << r.describe();
  const pid_t orphan = std::stoi(r.out);
  ASSERT_EQ(::kill(orphan, 0), 0);
  kill_and_reap(orphan);
  // Reaped, not a zombie: the pid no longer names a process.
  EXPECT_NE(::kill(orphan, 0), 0);
}

TEST(Harness, BackgroundProcessAndConditions) {
  Sandbox sandbox;
  const std::string out = sandbox.path("out");
  Process::Options options;
  options.args = {"-c", "echo hi; exec sleep 600"};
  options.env = sandbox.env;
  options.stdout_path = out;
  Process p = Process::start("/bin/sh", options);
  EXPECT_TRUE(wait_until([&] { return read_file(out) == "hi\n"; }));
  p.kill_and_reap();
  const auto status = p.wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status));
}

}  // namespace
}  // namespace ovix::test
