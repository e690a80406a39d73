#include "core/common/runner.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "proc_files.h"
#include "temp_dir.h"

namespace mox {
namespace {

RunRequest shell(const std::string& script) {
  RunRequest req;
  req.command.argv = {"/bin/sh", "-c", script};
  req.timeout = 60;  // generous: it catches a hang, it never measures speed
  return req;
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, ...
std::optional<std::vector<std::string>> proc_stat(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string w; rest >> w;) fields.push_back(w);
  return fields;
}

// Orphaned descendants of the runs below come to this process, so a test can prove that they
// were killed and leave none behind.
void become_subreaper() { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

// Checks that a grandchild of a run is gone and left no zombie. Its parent may have reaped it
// (the kill reaches both at once, and a shell waiting for its jobs can collect it before dying);
// otherwise it came to this process as an orphan, and must have died of SIGKILL.
void expect_killed_and_gone(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int st = 0;
    const pid_t rc = ::waitpid(pid, &st, WNOHANG);
    if (rc == pid) {
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
      break;
    }
    if (rc < 0) break;  // not ours: reaped by its parent before that died
    ::usleep(10'000);
  }
  EXPECT_FALSE(proc_stat(pid)) << "grandchild " << pid << " is still there";
}

TEST(Runner, ProgramsThatCannotStartAnswer127) {
  ovix::test::TempDir dir;
  const std::string plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::optional<std::string> cwd;
  } cases[] = {
      {"missing program", {dir / "no-such-program"}, std::nullopt},
      {"not executable", {plain}, std::nullopt},
      {"no program at all", {}, std::nullopt},
      {"argument with a NUL", {"/bin/echo", std::string("a\0b", 3)}, std::nullopt},
      {"missing working folder", {"/bin/true"}, dir / "no-such-folder"},
      {"name only, no search path", {"sh"}, std::nullopt},
  };
  for (const auto& c : cases) {
    RunRequest req;
    req.command.argv = c.argv;
    req.command.cwd = c.cwd;
    const RunResult r = run(req);
    EXPECT_FALSE(r.started) << c.what;
    EXPECT_EQ(r.status(), 127) << c.what;
    EXPECT_NE(r.start_errno, 0) << c.what;
    EXPECT_FALSE(r.start_error.empty()) << c.what;
    EXPECT_TRUE(r.out.empty() && r.err.empty()) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
  }
}

TEST(Runner, ExitCodesAndSignalsAreTold) {
  struct Case {
    const char* script;
    std::optional<int> code;
    std::optional<int> signal;
    int32_t status;
  } cases[] = {
      {"exit 0", 0, std::nullopt, 0},
      {"exit 3", 3, std::nullopt, 3},
      {"exit 255", 255, std::nullopt, 255},
      {"kill -TERM $$", std::nullopt, SIGTERM, 15},
      {"kill -KILL $$", std::nullopt, SIGKILL, 9},
  };
  for (const auto& c : cases) {
    const RunResult r = run(shell(c.script));
    ASSERT_TRUE(r.started) << c.script;
    EXPECT_EQ(r.exit.exit_code, c.code) << c.script;
    EXPECT_EQ(r.exit.signal, c.signal) << c.script;
    EXPECT_EQ(r.status(), c.status) << c.script;
    EXPECT_EQ(r.ok(), c.code == 0) << c.script;
    EXPECT_FALSE(r.timed_out) << c.script;
  }
}

// A program that answers and exits at once may be seen exited before a single read was made;
// its answer is still the run's, whatever the grace. Several runs at a time, so that the runner
// is often late to look.
TEST(Runner, AnAnswerWrittenJustBeforeTheExitIsReadWholeWhateverTheGrace) {
  for (const double grace : {0.0, kDefaultGrace}) {
    std::atomic<int> whole{0};
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        RunRequest req;
        req.command.argv = {"/bin/echo", "answer"};
        req.stderr_mode = ErrorOutput::merge;
        req.timeout = 60;
        req.grace = grace;
        for (int i = 0; i < 250; ++i) {
          const RunResult r = run(req);
          runs.fetch_add(1);
          if (r.ok() && r.out == "answer\n") whole.fetch_add(1);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(runs.load(), 1000);
    EXPECT_EQ(whole.load(), 1000) << "grace " << grace;
  }
}

TEST(Runner, StreamsAreCapturedApartOrMergedInOrder) {
  const RunResult apart = run(shell("echo out1; echo err1 >&2; echo out2; echo err2 >&2"));
  EXPECT_EQ(apart.out, "out1\nout2\n");
  EXPECT_EQ(apart.err, "err1\nerr2\n");

  RunRequest req = shell("echo a; echo b >&2; echo c; echo d >&2");
  req.stderr_mode = ErrorOutput::merge;
  const RunResult merged = run(req);
  EXPECT_EQ(merged.out, "a\nb\nc\nd\n");
  EXPECT_EQ(merged.err, "");

  req.stdout_mode = Output::discard;
  req.stderr_mode = ErrorOutput::discard;
  const RunResult none = run(req);
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.out + none.err, "");
}

TEST(Runner, InputIsWrittenWhileOutputIsRead) {
  // cat echoes as it reads: if the runner wrote all input before reading, both pipes would fill
  // and the run would hang until its deadline.
  std::string input;
  for (int i = 0; input.size() < (5u << 20); ++i) input += "line " + std::to_string(i) + "\n";
  RunRequest req;
  req.command.argv = {"/bin/cat"};
  req.stdin_mode = Input::pipe;
  req.input = input;
  req.timeout = 60;
  const RunResult r = run(req);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(r.input_complete);
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);

  req.input.clear();
  const RunResult empty = run(req);
  EXPECT_TRUE(empty.ok());
  EXPECT_TRUE(empty.input_complete);
  EXPECT_EQ(empty.out, "");
}

TEST(Runner, AChildThatClosesItsInputFailsTheWriteNotThisProcess) {
  // SIGPIPE keeps its default here: a write that raised it would end the test program.
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  RunRequest req = shell("exec 0<&-; echo closed");
  req.stdin_mode = Input::pipe;
  req.input.assign(8u << 20, 'x');
  const RunResult r = run(req);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "closed\n");
  EXPECT_FALSE(r.input_complete);
}

TEST(Runner, WorkingFolderAndEnvironmentAreTheRequestedOnes) {
  ovix::test::TempDir dir;
  RunRequest req = shell("pwd; echo \"[$ONLY]\"; env | sort");
  req.command.cwd = dir.path();
  req.command.env = Environment{{"ONLY", "x y"}, {"PATH", "/usr/bin:/bin"}, {"", "dropped"},
                                {"A=B", "dropped"}, {"NUL", std::string("a\0b", 3)}};
  const RunResult r = run(req);
  ASSERT_TRUE(r.ok()) << r.err;
  std::istringstream lines(r.out);
  std::string cwd, only;
  std::getline(lines, cwd);
  std::getline(lines, only);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(cwd, real);
  EXPECT_EQ(only, "[x y]");
  std::set<std::string> names;
  for (std::string l; std::getline(lines, l);) names.insert(l.substr(0, l.find('=')));
  // The shell adds PWD (and may add SHLVL or _); nothing of this process's environment leaks in.
  names.erase("PWD");
  names.erase("SHLVL");
  names.erase("_");
  EXPECT_EQ(names, (std::set<std::string>{"ONLY", "PATH"}));

  ASSERT_EQ(::setenv("MOX_RUNNER_INHERITED", "yes", 1), 0);
  const RunResult inherited = run(shell("echo \"$MOX_RUNNER_INHERITED\""));
  EXPECT_EQ(inherited.out, "yes\n");
  EXPECT_EQ(current_environment().at("MOX_RUNNER_INHERITED"), "yes");
}

TEST(Runner, ChildStartsInItsOwnSessionWithDefaultSignalsAndOnlyThreeDescriptors) {
  // This thread blocks a signal and the process ignores SIGPIPE: neither may reach the child.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);

  Child c = Child::start(Command{{"/bin/cat"}, std::nullopt, std::nullopt}, Input::pipe,
                         Output::capture, ErrorOutput::discard);
  ::close(leaked);
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(c.started());
  // Once cat echoes a line its loader is done (it opens libraries on descriptors of its own).
  ASSERT_TRUE(c.write_stdin("x\n"));
  char echo[2];
  ASSERT_EQ(::read(c.stdout_fd(), echo, 2), 2);

  const auto stat = proc_stat(c.pid());
  ASSERT_TRUE(stat);
  EXPECT_EQ((*stat)[2], std::to_string(c.pid()));  // process group
  EXPECT_EQ((*stat)[3], std::to_string(c.pid()));  // session

  std::map<std::string, std::string> fields = ovix::test::proc_status_fields(c.pid());
  // Signals 1 to 31 (signal n is bit n-1). The C library's own real-time
  // signals above them are its business.
  EXPECT_EQ(std::stoull(fields["SigBlk"], nullptr, 16) & 0x7fffffffu, 0u);
  EXPECT_EQ(std::stoull(fields["SigIgn"], nullptr, 16) & 0x7fffffffu, 0u) << fields["SigIgn"];

  std::set<std::string> fds;
  for (const auto& fd : ovix::test::open_descriptors(c.pid())) fds.insert(fd.first);
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));

  const ExitStatus s = c.stop(5);
  EXPECT_EQ(s.signal, SIGTERM);  // cat keeps SIGTERM's default action
}

TEST(Runner, DeadlineEndsAStubbornChildAndItsGrandchildAndReapsAll) {
  become_subreaper();
  // The child ignores SIGTERM, and so does the grandchild that holds its output open.
  RunRequest req = shell("trap '' TERM; sleep 1000 & echo $!; while :; do sleep 1; done");
  req.timeout = 0.5;
  req.grace = 0.5;
  const RunResult r = run(req);
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.exit.signal, SIGKILL);
  EXPECT_GE(r.seconds, 0.5);   // not before the deadline
  EXPECT_LT(r.seconds, 30.0);  // and not after it by more than the grace and a loaded machine
  EXPECT_FALSE(proc_stat(r.pid)) << "the child is left as a zombie";

  const pid_t grandchild = std::atoi(r.out.c_str());
  ASSERT_GT(grandchild, 1) << r.out;
  expect_killed_and_gone(grandchild);
}

TEST(Runner, TimeOutKeepsWhatWasWrittenAndTellsTheSignal) {
  RunRequest req = shell("echo partial; echo note >&2; exec sleep 1000");
  req.timeout = 0.2;
  const RunResult r = run(req);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status(), 15);
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_EQ(r.err, "note\n");

  req.timeout = -3;  // a deadline at once, not a crash or a wait without end
  const RunResult at_once = run(req);
  EXPECT_TRUE(at_once.timed_out);
  EXPECT_EQ(at_once.exit.signal, SIGTERM);
}

// A caller that goes away cancels: runs already going end as at their deadline, with their
// group, and a run asked for afterwards never starts.
TEST(Runner, ACancelEndsTheRunsGoingWithTheirGroupsAndStartsNoMore) {
  become_subreaper();
  RunCancel cancel;
  ASSERT_GE(cancel.fd(), 0);
  ovix::test::TempDir dir;
  // Each run says that it is going with a file of its own, once its grandchild's pid is out;
  // both ignore SIGTERM, so only the group's SIGKILL ends them.
  RunRequest req = shell("trap '' TERM; sleep 1000 & echo $!; : > " + dir.path() +
                         "/going.$$; exec sleep 1000");
  req.grace = 0;
  req.cancel_fd = cancel.fd();
  constexpr std::size_t kRuns = 2;
  std::vector<RunResult> results(kRuns);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&] { result = run(req); });
  const auto going = [&] {
    std::size_t n = 0;
    for (int i = 0; i < 6000 && n < kRuns; ++i) {
      n = static_cast<std::size_t>(std::distance(
          std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
      if (n < kRuns) ::usleep(10'000);
    }
    return n;
  };
  const std::size_t started = going();
  cancel.cancel();
  cancel.cancel();  // twice is once
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(started, kRuns);
  for (const RunResult& r : results) {
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.timed_out);  // a minute from its deadline
    EXPECT_FALSE(r.ok());
    const pid_t grandchild = std::atoi(r.out.c_str());
    ASSERT_GT(grandchild, 1) << r.out;
    expect_killed_and_gone(grandchild);
  }

  const RunResult late = run(req);
  EXPECT_FALSE(late.started);
  EXPECT_TRUE(late.cancelled);
  EXPECT_FALSE(late.ok());
}

TEST(Runner, ADescendantHoldingTheOutputOpenIsEndedOneGraceAfterTheProgram) {
  become_subreaper();
  RunRequest req = shell("sleep 1000 & echo $!; exit 4");
  req.timeout.reset();  // no deadline: the grace alone bounds the wait
  req.grace = 0.3;
  const RunResult r = run(req);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit.exit_code, 4);
  EXPECT_LT(r.seconds, 30.0);
  const pid_t grandchild = std::atoi(r.out.c_str());
  ASSERT_GT(grandchild, 1);
  expect_killed_and_gone(grandchild);
}

TEST(Runner, TwoHundredMegabytesOnEachStreamDrainWithoutDeadlock) {
  RunRequest req = shell(
      "head -c 200000000 /dev/zero >&2 & head -c 200000000 /dev/zero; wait $! || exit 9");
  req.timeout = 120;
  const RunResult r = run(req);
  EXPECT_TRUE(r.ok()) << r.status();
  EXPECT_FALSE(r.timed_out);
  // Past the cap the rest is read and dropped, and the result says so.
  EXPECT_EQ(r.out.size(), kMaxRunOutput);
  EXPECT_EQ(r.err.size(), kMaxRunOutput);
  EXPECT_TRUE(r.stdout_truncated);
  EXPECT_TRUE(r.stderr_truncated);
  EXPECT_EQ(r.out.find_first_not_of('\0'), std::string::npos);
}

TEST(Runner, CapsAreExact) {
  RunRequest req = shell("printf 0123456789; printf abcdef >&2");
  struct Case {
    std::size_t out_cap, err_cap;
    const char* out;
    const char* err;
    bool out_cut, err_cut;
  } cases[] = {
      {10, 6, "0123456789", "abcdef", false, false},
      {4, 0, "0123", "", true, true},
      {100, 5, "0123456789", "abcde", false, true},
  };
  for (const auto& c : cases) {
    req.max_stdout = c.out_cap;
    req.max_stderr = c.err_cap;
    const RunResult r = run(req);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.stdout_truncated, c.out_cut) << c.out_cap;
    EXPECT_EQ(r.stderr_truncated, c.err_cut) << c.err_cap;
    EXPECT_TRUE(r.ok());
  }
}

TEST(Child, TalksOverPipesAndEndsWhenInputEnds) {
  Child c = Child::start(Command{{"/bin/cat"}, std::nullopt, std::nullopt}, Input::pipe);
  ASSERT_TRUE(c.started());
  ASSERT_TRUE(c.write_stdin("hello\n"));
  std::string got;
  char buf[64];
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::read(c.stdout_fd(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "hello\n");
  EXPECT_FALSE(c.exited());
  EXPECT_TRUE(c.close_stdin());
  EXPECT_EQ(c.wait().exit_code, 0);
  EXPECT_FALSE(c.signal_group(SIGTERM));  // reaped: its group id is no longer ours to signal
}

TEST(Child, WritingToAChildThatIsGoneFails) {
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  Child c = Child::start(Command{{"/bin/true"}, std::nullopt, std::nullopt}, Input::pipe,
                         Output::discard);
  ASSERT_TRUE(c.started());
  while (!c.exited()) ::usleep(1000);
  EXPECT_FALSE(c.write_stdin("anyone there?\n"));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(c.wait().exit_code, 0);
}

TEST(Child, StopKillsWhatIgnoresTerminationAndDestroyingReaps) {
  Child stubborn = Child::start(
      Command{{"/bin/sh", "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"},
              std::nullopt, std::nullopt});
  ASSERT_TRUE(stubborn.started());
  char buf[16];
  ASSERT_GT(::read(stubborn.stdout_fd(), buf, sizeof buf), 0);  // the trap is set
  EXPECT_EQ(stubborn.stop(0.2).signal, SIGKILL);
  EXPECT_FALSE(proc_stat(stubborn.pid()));

  pid_t pid;
  {
    Child sleeper = Child::start(Command{{"/bin/sleep", "1000"}, std::nullopt, std::nullopt});
    ASSERT_TRUE(sleeper.started());
    pid = sleeper.pid();
    Child moved = std::move(sleeper);
    EXPECT_FALSE(sleeper.started());
    EXPECT_EQ(moved.pid(), pid);
  }
  EXPECT_FALSE(proc_stat(pid));
}

TEST(Child, ReleasedOutputBelongsToTheCaller) {
  Child c = Child::start(Command{{"/bin/sh", "-c", "echo one; echo two"}, std::nullopt,
                                 std::nullopt});
  ASSERT_TRUE(c.started());
  const int fd = c.release_stdout();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(c.stdout_fd(), -1);
  std::string got;
  char buf[64];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  EXPECT_EQ(got, "one\ntwo\n");
  EXPECT_EQ(c.wait().exit_code, 0);
}

}  // namespace
}  // namespace mox
