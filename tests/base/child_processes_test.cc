#include "base/child_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;

TEST(ProcStat, FieldsAfterTheLastParenthesis) {
  struct Case {
    std::string text;
    std::optional<char> state;
    pid_t parent, group;
  } cases[] = {
      {"123 (ovix-hold) S 1 123 123 0", 'S', 1, 123},
      {"77 (a) b (c)) Z 5 9 9", 'Z', 5, 9},
      {"9 (x) R", 'R', 0, 0},
      {"123 (x)", std::nullopt, 0, 0},
      {"", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<ProcStat> stat = parse_proc_stat(c.text);
    ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.text;
    if (!stat) continue;
    EXPECT_EQ(stat->state, *c.state) << c.text;
    EXPECT_EQ(stat->parent, c.parent) << c.text;
    EXPECT_EQ(stat->group, c.group) << c.text;
  }
  const std::optional<ProcStat> self = read_proc_stat(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->parent, ::getppid());
  EXPECT_EQ(self->group, ::getpgrp());
}

// Runs `body` in a child process of its own (so that what it adopts and kills is its own) and
// expects it to end with status 0.
void in_own_process(void (*body)()) {
  const pid_t helper = ::fork();
  if (helper == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

#define CHECK_OR_EXIT(cond, code) \
  if (!(cond)) ::_exit(code)

// What a child left behind (one process in a session of its own, one in the group that ignores
// hang-up and termination, and one it simply forked) comes to the subreaper when that child
// ends; all of it is then killed and reaped.
TEST(ChildProcesses, ASubreaperEndsWhatItsChildrenLeftBehind) {
  in_own_process([] {
    CHECK_OR_EXIT(become_child_subreaper(), 10);
    Result<SpawnedChild> tool = spawn_process(
        {"/bin/sh", "-c",
         "setsid sleep 600 & (trap '' HUP TERM; sleep 600) & sleep 600 & exit 0"},
        SpawnOptions{.group = ChildGroup::own_group});
    CHECK_OR_EXIT(tool.ok(), 11);
    reap_blocking(tool->pid);
    // The three sleepers are this process's children now.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (children_of(::getpid()).size() < 3 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    CHECK_OR_EXIT(children_of(::getpid()).size() >= 3, 12);
    end_all_children(10s);
    CHECK_OR_EXIT(children_of(::getpid()).empty(), 13);
    CHECK_OR_EXIT(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD, 14);
  });
}

TEST(ChildProcesses, AGroupWithOnlyItsEndedLeaderHasNoOthers) {
  Result<SpawnedChild> leader =
      spawn_process({"/bin/sh", "-c", "sleep 600 & echo started; wait"},
                    SpawnOptions{.out = {StdStream::pipe}, .group = ChildGroup::own_group});
  ASSERT_TRUE(leader.ok());
  char c = 0;
  while (::read(leader->stdout_fd, &c, 1) == 1 && c != '\n') {
  }
  EXPECT_TRUE(group_has_others(leader->pid, leader->pid));
  ::kill(-leader->pid, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(leader->pid), &info, WEXITED | WNOWAIT), 0);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (group_has_others(leader->pid, leader->pid) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(group_has_others(leader->pid, leader->pid));
  reap_blocking(leader->pid);
  close_pipes(*leader);
}

}  // namespace
}  // namespace ovix
