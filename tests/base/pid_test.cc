#include "base/pid.h"

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_processes.h"

namespace ovix::pid_test {
namespace {

TEST(Pid, GuardsRefuseWithoutAsking) {
  const std::int64_t self = ::getpid();
  for (const std::int64_t pid : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-5},
                                 std::int64_t{2'147'483'648}, self, INT64_MIN, INT64_MAX}) {
    EXPECT_FALSE(is_session(pid)) << pid;
    EXPECT_FALSE(signal_pid(pid, 0)) << pid;
    if (pid != self) {
      EXPECT_FALSE(names_a_process(pid)) << pid;
      EXPECT_EQ(pid_state(pid), PidState::gone) << pid;
      EXPECT_FALSE(pid_alive(pid)) << pid;
    }
  }
  EXPECT_TRUE(is_session(2));
  EXPECT_TRUE(is_session(kLargestPid));
  // The caller's own number names a process; only signalling it is refused.
  EXPECT_TRUE(names_a_process(self));
  EXPECT_TRUE(pid_alive(self));
}

TEST(Pid, AliveSignalAndGone) {
  const pid_t child = test::start_sleeper();
  EXPECT_TRUE(pid_alive(child));
  EXPECT_EQ(pid_state(child), PidState::alive);
  EXPECT_TRUE(signal_pid(child, SIGTERM));
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(pid_alive(child));
  EXPECT_FALSE(signal_pid(child, 0));
  EXPECT_EQ(pid_state(test::reaped_pid()), PidState::gone);
}

// A process of another user may not be signalled: it exists, and it is not one of ours. The
// check runs in a child that gives up its rights, about this test process (which it may then
// not signal).
TEST(Pid, AProcessOfAnotherUserExistsButIsNotOurs) {
  if (::geteuid() != 0) {
    // Without root, pid 1 belongs to another user but is refused by the guard; look for another.
    GTEST_SKIP() << "needs root to act as another user";
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const bool refused = ::kill(parent, 0) != 0 && errno == EPERM;
    ::_exit(refused && pid_state(parent) == PidState::another_users && !pid_alive(parent) &&
                    !signal_pid(parent, 0)
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ovix::pid_test
