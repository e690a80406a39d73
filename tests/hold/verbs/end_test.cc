/*
 * Checks how a process's state letter is read from its stat line, and that a process counts as
 * running only until it exits, even while its parent has yet to reap it.
 */
#include "hold/verbs/end.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ovix {
namespace {

TEST(ProcessState, AfterTheLastParenthesis) {
  struct Case {
    std::string stat;
    char state;
  } cases[] = {
      {"123 (ovix-hold) S 1 123 123 0", 'S'},
      {"123 (a) b) Z 1 123", 'Z'},
      {"123 (x)", '?'},
      {"no name", '?'},
      {"", '?'},
  };
  for (const Case& c : cases) EXPECT_EQ(process_state(c.stat), c.state) << c.stat;
}

TEST(ProcessRuns, AnExitedProcessDoesNotRunBeforeItIsReaped) {
  EXPECT_TRUE(process_runs(::getpid()));
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(process_runs(child));
  ::kill(child, SIGKILL);
  // Not reaped yet: the null signal still reaches it, but it has exited.
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the child a zombie, so its pid still exists for the
  // checks that follow.
  ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(::kill(child, 0), 0);
  EXPECT_FALSE(process_runs(child));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_runs(child));
}

}  // namespace
}  // namespace ovix
