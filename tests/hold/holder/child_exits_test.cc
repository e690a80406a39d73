// Children that end, as the kernel tells of them: the signalfd becomes readable when a child ends,
// and one reaping takes every ended child, the session's program and any other alike, the
// program's end going to the session. A kill's grace holds the reaping back.
#include "hold/holder/child_exits.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "hold/holder/state_fixture.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

pid_t child_exiting_with(int code) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(code);
  return pid;
}

bool readable(int fd, int ms = 10000) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// Reaped by someone: no longer this process's child to wait for (looked at without reaping).
bool reaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
         errno == ECHILD;
}

class ChildExits : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, nullptr, &mask_before_);
    state.child_exits_fd = open_child_exits();
    ASSERT_GE(state.child_exits_fd, 0);
  }
  void TearDown() override {
    ::close(state.child_exits_fd);
    ::sigprocmask(SIG_SETMASK, &mask_before_, nullptr);
    StateFixture::TearDown();
  }
  sigset_t mask_before_{};
};

TEST_F(ChildExits, OneReapingTakesTheProgramAndAnyOtherChild) {
  const pid_t other = child_exiting_with(7);
  term().child_pid = child_exiting_with(3);
  // Both may come as one signal or as two: each reaping takes what has ended by then.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(term().exit_code && reaped(other)) && std::chrono::steady_clock::now() < deadline) {
    if (!readable(state.child_exits_fd, 100)) continue;
    take_child_exits(state.child_exits_fd);
    reap_children(state);
  }
  EXPECT_TRUE(reaped(other));
  EXPECT_EQ(term().exit_code, 3);
  EXPECT_EQ(log_lines().back(), "exited 3");
}

TEST_F(ChildExits, AKillsGraceHoldsTheReapingBack) {
  term().child_pid = child_exiting_with(0);
  term().kill_deadline = state.now.mono + 300ms;
  ASSERT_TRUE(readable(state.child_exits_fd));
  take_child_exits(state.child_exits_fd);
  reap_children(state);
  EXPECT_FALSE(term().exit_code);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(term().child_pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
  EXPECT_EQ(info.si_pid, term().child_pid);  // ended, and still there to be reaped

  term().kill_deadline.reset();
  reap_children(state);
  EXPECT_EQ(term().exit_code, 0);
}

}  // namespace
}  // namespace ovix::test
