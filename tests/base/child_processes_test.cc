#include "base/child_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/spawn.h"
#include "child_processes.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;

TEST(ProcStat, FieldsAfterTheLastParenthesis) {
  struct Case {
    std::string text;
    std::optional<char> state;
    pid_t parent, group;
    std::optional<std::uint64_t> start_ticks;
  } cases[] = {
      {"123 (ovix-hold) S 1 123 123 0", 'S', 1, 123, std::nullopt},
      {"77 (a) b (c)) Z 5 9 9", 'Z', 5, 9, std::nullopt},
      {"9 (x) R", 'R', 0, 0, std::nullopt},
      {"123 (x)", std::nullopt, 0, 0, std::nullopt},
      {"", std::nullopt, 0, 0, std::nullopt},
      {"42 (s h) 1 2) S 1 42 42 0 -1 4194560 96 0 0 0 0 0 0 0 20 -5 1 0 98765 2928640 21 18446744073709551615\n",
       'S', 1, 42, 98765},
      {"42 (sh) S 1 42 42 0 -1 4194560 96 0 0 0 0 0 0 0 20 0 1 0 98765\n", 'S', 1, 42, 98765},
      {"42 (sh) S 1 42 42 0 -1 4194560 96 0 0 0 0 0 0 0 20 0 1 0 9x", 'S', 1, 42, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ProcStat> stat = parse_proc_stat(c.text);
    ASSERT_EQ(stat.has_value(), c.state.has_value()) << c.text;
    if (!stat) continue;
    EXPECT_EQ(stat->state, *c.state) << c.text;
    EXPECT_EQ(stat->parent, c.parent) << c.text;
    EXPECT_EQ(stat->group, c.group) << c.text;
    EXPECT_EQ(stat->start_ticks, c.start_ticks) << c.text;
  }
  const std::optional<ProcStat> self = read_proc_stat(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->parent, ::getppid());
  EXPECT_EQ(self->group, ::getpgrp());
  EXPECT_TRUE(self->start_ticks);
}

// A process's age runs from its start: a child that has lived a while is at least that old, and
// no older than this process, which started it.
TEST(ProcessAge, CountsFromTheStart) {
  Result<SpawnedChild> child = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
  ASSERT_TRUE(child.ok());
  std::this_thread::sleep_for(300ms);
  const std::optional<std::chrono::milliseconds> age = process_age(child->pid);
  const std::optional<std::chrono::milliseconds> own = process_age(::getpid());
  ASSERT_TRUE(age && own);
  EXPECT_GE(*age, 250ms);
  EXPECT_LE(*age, *own);
  ::kill(child->pid, SIGKILL);
  reap_blocking(child->pid);
  EXPECT_FALSE(process_age(test::reaped_pid()));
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

// Children that are all to be ended.
std::vector<JudgedChild> to_end(const std::vector<pid_t>& pids) {
  std::vector<JudgedChild> out;
  for (const pid_t pid : pids) out.push_back({pid, ChildFate::end});
  return out;
}

// One ending stepped through its course: a child is warned (hang-up, then termination) once,
// when it is first seen, and a child gone is forgotten (its pid, once reaped, may come back as
// another child); from the kill time on every child is killed at every step; past the limit the
// ending gives up on what is left. The next look comes soon enough to warn children adopted
// without a word, never after the kill time.
TEST(ChildrenEnding, EachStepSignalsWhatTheTimeAndTheChildrenCallFor) {
  const Monotonic::time_point t0{};
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  ChildrenEnding ending = children_ending(t0, 300ms, 1000ms);
  EXPECT_EQ(ending.kill_at, at(300));
  EXPECT_EQ(ending.give_up_at, at(1300));
  const auto warn = [](pid_t pid) {
    return std::vector<ChildSignal>{{pid, SIGHUP}, {pid, SIGTERM}};
  };
  struct Step {
    int at;
    std::vector<pid_t> running;
    std::vector<ChildSignal> signals;
    EndingOutcome outcome;
    int next_look;
  };
  const std::vector<ChildSignal> both = {{10, SIGHUP}, {10, SIGTERM}, {11, SIGHUP}, {11, SIGTERM}};
  const Step steps[] = {
      {0, {10, 11}, both, EndingOutcome::going, 50},
      {20, {10, 11, 12}, warn(12), EndingOutcome::going, 70},
      {280, {11, 12}, {}, EndingOutcome::going, 300},
      {290, {11, 12, 10}, warn(10), EndingOutcome::going, 300},
      {300, {11, 12}, {{11, SIGKILL}, {12, SIGKILL}}, EndingOutcome::going, 310},
      {310, {12, 13}, {{12, SIGKILL}, {13, SIGKILL}}, EndingOutcome::going, 320},
      {1300, {13}, {{13, SIGKILL}}, EndingOutcome::gave_up, 1310},
  };
  for (const Step& step : steps) {
    const EndingStep got = plan_ending_step(ending, to_end(step.running), at(step.at));
    EXPECT_EQ(got.signals, step.signals) << step.at;
    EXPECT_EQ(got.running, step.running.size()) << step.at;
    EXPECT_EQ(got.outcome, step.outcome) << step.at;
    EXPECT_EQ(ending.next_look, at(step.next_look)) << step.at;
  }
  // With nothing left, at any time, it is done and sends nothing.
  for (const int ms : {0, 300, 5000}) {
    ChildrenEnding fresh = children_ending(t0, 300ms, 1000ms);
    const EndingStep got = plan_ending_step(fresh, {}, at(ms));
    EXPECT_FALSE(got.begins) << ms;
    EXPECT_EQ(got.outcome, EndingOutcome::done) << ms;
    EXPECT_TRUE(got.signals.empty()) << ms;
  }
}

// Children judged as they are looked at: a spared one is never signalled nor waited for (even one
// warned before it was seen to be spared); one not judged yet is left alone and waited for, until
// the ending's judging time, after which it is ended like the others. The first step that
// signals a child is marked as the ending's beginning, whenever that comes.
TEST(ChildrenEnding, SparedChildrenAreLeftAloneAndUnjudgedOnesWaitedFor) {
  const Monotonic::time_point t0{};
  const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  constexpr ChildFate E = ChildFate::end, S = ChildFate::spare, N = ChildFate::not_yet;
  struct Step {
    int at;
    std::vector<JudgedChild> children;
    std::vector<ChildSignal> signals;
    std::size_t running, unjudged;
    bool begins;
    EndingOutcome outcome;
    int next_look;
  };
  const auto warn = [](pid_t pid) {
    return std::vector<ChildSignal>{{pid, SIGHUP}, {pid, SIGTERM}};
  };
  const std::vector<std::vector<Step>> endings = {
      {
          {0, {{20, S}, {30, N}}, {}, 0, 1, false, EndingOutcome::going, 50},
          {40, {{10, E}, {20, S}, {30, N}}, warn(10), 1, 1, true, EndingOutcome::going, 90},
          {90, {{10, E}, {20, S}, {30, S}}, {}, 1, 0, false, EndingOutcome::going, 140},
          {140, {{20, S}, {30, S}, {40, N}}, {}, 0, 1, false, EndingOutcome::going, 190},
          {250, {{20, S}, {30, S}, {40, N}}, warn(40), 1, 0, false, EndingOutcome::going, 300},
          {300, {{20, S}, {40, E}}, {{40, SIGKILL}}, 1, 0, false, EndingOutcome::going, 310},
          {310, {{20, S}, {30, S}}, {}, 0, 0, false, EndingOutcome::done, 310},
      },
      {
          {0, {{10, E}}, warn(10), 1, 0, true, EndingOutcome::going, 50},
          {300, {{10, S}}, {}, 0, 0, false, EndingOutcome::done, 50},
      },
      {
          {0, {{20, S}}, {}, 0, 0, false, EndingOutcome::done, 0},
      },
  };
  for (const std::vector<Step>& steps : endings) {
    ChildrenEnding ending = children_ending(t0, 300ms, 1000ms, 250ms);
    EXPECT_EQ(ending.judge_by, at(250));
    for (const Step& step : steps) {
      const EndingStep got = plan_ending_step(ending, step.children, at(step.at));
      EXPECT_EQ(got.signals, step.signals) << step.at;
      EXPECT_EQ(got.running, step.running) << step.at;
      EXPECT_EQ(got.unjudged, step.unjudged) << step.at;
      EXPECT_EQ(got.begins, step.begins) << step.at;
      EXPECT_EQ(got.outcome, step.outcome) << step.at;
      EXPECT_EQ(ending.next_look, at(step.next_look)) << step.at;
    }
  }
}

// With real children: the one that heeds termination ends within the grace; the one deaf to
// hang-up and termination runs on until the kill, and the ending is done once both are reaped.
TEST(ChildrenEnding, AChildDeafToTerminationEndsOnlyByTheKill) {
  in_own_process([] {
    Result<SpawnedChild> plain = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
    Result<SpawnedChild> deaf = spawn_process({"/bin/sh", "-c", "trap '' HUP TERM; echo; exec sleep 600"},
                                              SpawnOptions{.out = {StdStream::pipe}});
    CHECK_OR_EXIT(plain.ok() && deaf.ok(), 10);
    char c = 0;
    CHECK_OR_EXIT(::read(deaf->stdout_fd, &c, 1) == 1, 11);  // deaf from here on
    ChildrenEnding ending = children_ending(Monotonic::now(), 1h, 1h);
    const auto until = Monotonic::now() + 20s;
    EndingStep step = step_children_ending(ending, Monotonic::now());
    CHECK_OR_EXIT(step.running == 2 && step.signals.size() == 4, 12);
    while (step.running > 1 && Monotonic::now() < until) {
      std::this_thread::sleep_for(5ms);
      step = step_children_ending(ending, Monotonic::now());
    }
    CHECK_OR_EXIT(running_children() == std::vector<pid_t>{deaf->pid}, 13);
    ending.kill_at = Monotonic::now();
    while (step.outcome == EndingOutcome::going && Monotonic::now() < until) {
      step = step_children_ending(ending, Monotonic::now());
      std::this_thread::sleep_for(5ms);
    }
    CHECK_OR_EXIT(step.outcome == EndingOutcome::done, 14);
    CHECK_OR_EXIT(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD, 15);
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
  ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(::kill(child, 0), 0);
  EXPECT_FALSE(process_runs(child));
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(process_runs(child));
}

}  // namespace
}  // namespace ovix
