// The kill of a terminal session: a hang-up to the program's group, a grace that is a deadline of
// the loop (never a sleep), the group killed when the program outlives it, and nothing signalled
// once the program was reaped.
#include "hold/holder/terminal_session.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_processes.h"
#include "base/files.h"
#include "hold/holder/requests.h"
#include "hold/holder/state_fixture.h"
#include "hold/holder/terminal_loop.h"

namespace ovix::test {
namespace {

using namespace std::chrono_literals;

// A program of the test's own: the leader of a process group of its own, with a second process
// in that group; both ignore the hang-up, die of it, or block it (it then stays pending, where
// the test can see it).
struct Program {
  pid_t leader = -1;
  pid_t member = -1;
};

enum class Hangup { ignored, deadly, blocked };

Program start_program(Hangup hangup) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t leader = ::fork();
  if (leader == 0) {
    ::setpgid(0, 0);
    ::signal(SIGHUP, hangup == Hangup::ignored ? SIG_IGN : SIG_DFL);
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    ::sigprocmask(hangup == Hangup::blocked ? SIG_BLOCK : SIG_UNBLOCK, &hup, nullptr);
    const pid_t member = ::fork();
    if (member == 0) {
      for (;;) ::pause();
    }
    (void)!::write(ready[1], &member, sizeof member);
    for (;;) ::pause();
  }
  ::setpgid(leader, leader);
  ::close(ready[1]);
  Program p{leader, -1};
  EXPECT_EQ(::read(ready[0], &p.member, sizeof p.member), ssize_t(sizeof p.member));
  ::close(ready[0]);
  return p;
}

// Waits (generously) until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Monotonic::now() + 30s;
  while (!condition()) {
    if (Monotonic::now() > deadline) return false;
    ::usleep(2000);
  }
  return true;
}

// Whether a hang-up waits, blocked, for process `pid` (sent to it or to its group).
bool hangup_pending(pid_t pid) {
  const std::string status = files::read_all("/proc/" + std::to_string(pid) + "/status").value_or("");
  for (const char* key : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    const std::size_t at = status.find(key);
    if (at == std::string::npos) continue;
    const unsigned long long mask = std::stoull(status.substr(at + std::strlen(key), 16), nullptr, 16);
    if (mask & (1ull << (SIGHUP - 1))) return true;
  }
  return false;
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

using Kill = StateFixture;

// Once the program has been reaped its process id and group may belong to another program: a
// kill signals nothing and shuts down at once.
TEST_F(Kill, AfterTheProgramWasReapedSignalsNothing) {
  const Program other = start_program(Hangup::blocked);
  term().child_pid = other.leader;  // the reaped program's id, now another program's
  term().exit_code = 0;
  const auto tool = add_viewer();
  kill_requested(state, tool);
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(log_lines().back(), "kill requested by viewer 1");
  // Neither process of the other program got a hang-up (a signal sent has arrived by the time
  // kill returns: blocked, it waits there).
  EXPECT_FALSE(hangup_pending(other.leader));
  EXPECT_FALSE(hangup_pending(other.member));
  ASSERT_EQ(::kill(other.leader, SIGHUP), 0);
  EXPECT_TRUE(hangup_pending(other.leader));  // the look itself sees a hang-up
  ::kill(-other.leader, SIGKILL);
  ::waitpid(other.leader, nullptr, 0);
}

// A program that ignores the hang-up: the loop goes on through the grace; at its end the group
// is killed, the program with every process in it.
TEST_F(Kill, AProgramThatOutlivesTheGraceIsKilledWithItsGroup) {
  const Program program = start_program(Hangup::ignored);
  term().child_pid = program.leader;
  const auto tool = add_viewer();
  kill_requested(state, tool);
  EXPECT_FALSE(state.finished);
  ASSERT_EQ(term().kill_deadline, state.now.mono + kKillGrace);

  state.now.mono += kKillGrace - 1ms;
  terminal_after_cycle(state, term());
  EXPECT_FALSE(state.finished);
  EXPECT_TRUE(process_runs(program.leader));
  EXPECT_TRUE(process_runs(program.member));

  state.now.mono += 1ms;
  terminal_after_cycle(state, term());
  EXPECT_TRUE(state.finished);
  EXPECT_TRUE(eventually([&] { return !process_runs(program.member); }));
  // Killed, and left to whoever adopts it once the holder has gone: here, the test.
  EXPECT_FALSE(term().exit_code);
  int status = 0;
  ASSERT_EQ(::waitpid(program.leader, &status, 0), program.leader);
  EXPECT_EQ(exit_code_of(status), 128 + SIGKILL);
}

// A program that dies of the hang-up ends the grace early; it is reaped only after its group got
// SIGKILL, and the loop reaps nothing of it during the grace.
TEST_F(Kill, AProgramGoneDuringTheGraceEndsItEarly) {
  const Program program = start_program(Hangup::deadly);
  term().child_pid = program.leader;
  const auto tool = add_viewer();
  kill_requested(state, tool);
  ASSERT_FALSE(state.finished);
  ASSERT_TRUE(eventually([&] { return has_ended(program.leader); }));
  reap_child(state);
  EXPECT_FALSE(term().exit_code);
  EXPECT_TRUE(has_ended(program.leader));  // still there to be reaped

  terminal_after_cycle(state, term());  // well within the grace
  EXPECT_TRUE(state.finished);
  EXPECT_EQ(term().exit_code, 128 + SIGHUP);
  EXPECT_TRUE(eventually([&] { return !process_runs(program.member); }));
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "exited 129"), lines.end());
}

TEST(ExitCode, ExitStatusOrOneHundredTwentyEightPlusTheSignal) {
  const auto status_of = [](int how) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGHUP, SIG_DFL);
      if (how < 0) ::raise(-how);
      ::_exit(how);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  EXPECT_EQ(exit_code_of(status_of(3)), 3);
  EXPECT_EQ(exit_code_of(status_of(0)), 0);
  EXPECT_EQ(exit_code_of(status_of(-SIGKILL)), 137);
  EXPECT_EQ(exit_code_of(status_of(-SIGHUP)), 129);
}

}  // namespace
}  // namespace ovix::test
