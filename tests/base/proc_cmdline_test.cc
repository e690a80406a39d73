/*
 * Checks that a command line is split at its NULs into words, and that the words read for a live
 * child are those it was started with, an empty one included.
 */
#include "base/proc_cmdline.h"

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "child_processes.h"

namespace ovix::test {
namespace {

using namespace std::string_literals;
using Words = std::vector<std::string>;

TEST(ProcCmdline, WordsEndedByNul) {
  EXPECT_EQ(split_cmdline("sh\0-c\0x\0"s), (Words{"sh", "-c", "x"}));
  // Two NULs in a row hold an empty word between them, but the final NUL only ends "b" and adds no
  // word.
  EXPECT_EQ(split_cmdline("a\0\0b\0"s), (Words{"a", "", "b"}));
  EXPECT_EQ(split_cmdline("a\0b"s), (Words{"a", "b"})) << "a last word without its NUL";
  EXPECT_EQ(split_cmdline(""), Words{});
}

TEST(ProcCmdline, TheWordsOfAChild) {
  using namespace std::chrono_literals;
  const Words argv = {"/bin/sh", "-c", "read line", "", "--id"};
  // Nothing is written to this pipe, so the shell waits in `read line` and stays there to be
  // inspected.
  Result<SpawnedChild> shell = spawn_process(argv, SpawnOptions{.in = {StdStream::pipe}});
  ASSERT_TRUE(shell.ok());
  // Until the new process has executed the shell, it shows the test's words, or none.
  Words seen;
  // Up to 4000 tries of 5 ms wait at least 20 seconds before giving up.
  for (int tries = 0; tries < 4000 && (seen = read_cmdline(shell->pid)) != argv; ++tries) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(seen, argv);
  ::kill(shell->pid, SIGKILL);
  reap_blocking(shell->pid);
  close_pipes(*shell);
  EXPECT_EQ(read_cmdline(reaped_pid()), Words{}) << "a process that has gone";
}

}  // namespace
}  // namespace ovix::test
