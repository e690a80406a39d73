#include "base/spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "base/files.h"
#include "proc_files.h"
#include "temp_dir.h"

namespace ovix::spawn_test {
namespace {

using namespace std::chrono_literals;

// Whether `pid` no longer runs: gone, or a zombie that its new parent has not reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// A child in a group of its own that started a member ignoring the hang-up: both are ended,
// the member by the SIGKILL that follows the grace.
TEST(EndGroup, EndsTheChildAndWhatItStarted) {
  Result<SpawnedChild> started =
      spawn_process({"/bin/sh", "-c", "(trap '' HUP; exec sleep 600) & echo $!; wait"},
                    SpawnOptions{.out = {StdStream::pipe}, .group = ChildGroup::own_group});
  ASSERT_TRUE(started.ok()) << started.error().message;
  const pid_t pid = started->pid;
  std::string line;
  char c = 0;
  while (::read(started->stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  const pid_t member = static_cast<pid_t>(std::stol(line));
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(::getpgid(member), pid);

  const int status = end_group(pid, 300ms);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended(member) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended(member));
  close_pipes(*started);
}

// Without the option the child stays in its parent's group.
TEST(EndGroup, OwnGroupOnlyWhenAsked) {
  Result<SpawnedChild> started = spawn_process({"/bin/sleep", "600"}, SpawnOptions{});
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(::getpgid(started->pid), ::getpgrp());
  ::kill(started->pid, SIGKILL);
  reap_blocking(started->pid);
}

// Whatever this process blocks, ignores or leaves open, a child gets every signal at its default,
// none blocked, only its three streams, and the group or session asked for.
TEST(SpawnProcess, TheChildStartsCleanInTheGroupAskedFor) {
  test::TempDir dir;
  const std::string log_path = dir / "log";
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(log, 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old_mask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  const auto old_hup = std::signal(SIGHUP, SIG_IGN);
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);

  struct Case {
    ChildGroup group;
    bool own_group, own_session;
  } cases[] = {
      {ChildGroup::ours, false, false},
      {ChildGroup::own_group, true, false},
      {ChildGroup::own_session, true, true},
  };
  for (const Case& c : cases) {
    const auto what = static_cast<int>(c.group);
    Result<SpawnedChild> started = spawn_process(
        {"/bin/cat"}, SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe},
                                   .err = {StdStream::descriptor, log}, .group = c.group});
    ASSERT_TRUE(started.ok()) << started.error().message;
    const pid_t pid = started->pid;
    // Once cat echoes a line its loader is done (it opens libraries on descriptors of its own).
    ASSERT_TRUE(files::write_all(started->stdin_fd, "x\n"));
    char echo[2];
    ASSERT_EQ(::read(started->stdout_fd, echo, 2), 2);

    EXPECT_EQ(::getpgid(pid) == pid, c.own_group) << what;
    EXPECT_EQ(::getsid(pid) == pid, c.own_session) << what;
    if (!c.own_group) {
      EXPECT_EQ(::getpgid(pid), ::getpgrp()) << what;
    }
    if (!c.own_session) {
      EXPECT_EQ(::getsid(pid), ::getsid(0)) << what;
    }

    std::map<std::string, std::string> status = test::proc_status_fields(pid);
    // Signals 1 to 31 (signal n is bit n-1); the C library's own real-time signals are its own.
    EXPECT_EQ(std::stoull(status["SigBlk"], nullptr, 16) & 0x7fffffffu, 0u) << what;
    EXPECT_EQ(std::stoull(status["SigIgn"], nullptr, 16) & 0x7fffffffu, 0u) << what;

    const std::map<std::string, std::string> fds = test::open_descriptors(pid);
    std::set<std::string> numbers;
    for (const auto& fd : fds) numbers.insert(fd.first);
    EXPECT_EQ(numbers, (std::set<std::string>{"0", "1", "2"})) << what;
    if (fds.count("2") != 0) {
      EXPECT_EQ(fds.at("2"), log_path) << what;
    }

    close_pipes(*started);
    const int exit = reap_blocking(pid);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << what << " " << exit;
  }

  ::close(leaked);
  std::signal(SIGHUP, old_hup);
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::close(log);
}

// Everything the child printed on a pipe, once it has ended; its wait status in `status`.
std::string output_of(Result<SpawnedChild>& started, int& status) {
  std::string out;
  if (started->stdin_fd >= 0) ::close(started->stdin_fd);
  started->stdin_fd = -1;
  if (started->stdout_fd >= 0) out = files::read_rest(started->stdout_fd).value_or("<unread>");
  close_pipes(*started);
  status = reap_blocking(started->pid);
  return out;
}

TEST(SpawnProcess, StreamsFolderAndEnvironmentAreTheOnesAsked) {
  test::TempDir dir;
  const std::string script = "pwd; echo \"[$ONLY]\"; env | sort; echo to-err >&2; cat";
  const std::vector<std::string> env = {"ONLY=x y", "PATH=/usr/bin:/bin"};
  const int file = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);

  // Standard error merged into standard output, a folder and an exact environment; standard
  // input the null device, so `cat` ends at once.
  Result<SpawnedChild> merged = spawn_process(
      {"/bin/sh", "-c", script},
      SpawnOptions{.out = {StdStream::pipe}, .err = {StdStream::as_stdout}, .cwd = dir.path(),
                   .env = &env});
  ASSERT_TRUE(merged.ok()) << merged.error().message;
  EXPECT_EQ(merged->stdin_fd, -1);
  EXPECT_EQ(merged->stderr_fd, -1);
  int status = -1;
  const std::string out = output_of(merged, status);
  EXPECT_EQ(status, 0);
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_TRUE(out.starts_with(std::string(real) + "\n[x y]\n")) << out;
  EXPECT_NE(out.find("\nONLY=x y\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nPATH=/usr/bin:/bin\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nHOME="), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("to-err\n")) << out;

  // Each stream on its own pipe, standard error into a descriptor of ours, and ours inherited.
  ASSERT_EQ(::setenv("OVIX_SPAWN_INHERITED", "yes", 1), 0);
  Result<SpawnedChild> piped = spawn_process(
      {"/bin/sh", "-c", "echo \"$OVIX_SPAWN_INHERITED\"; echo to-err >&2; cat"},
      SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe}, .err = {StdStream::pipe}});
  ASSERT_TRUE(piped.ok()) << piped.error().message;
  ASSERT_TRUE(files::write_all(piped->stdin_fd, "fed\n"));
  ::close(std::exchange(piped->stdin_fd, -1));
  EXPECT_EQ(files::read_rest(piped->stdout_fd), "yes\nfed\n");
  EXPECT_EQ(files::read_rest(piped->stderr_fd), "to-err\n");
  close_pipes(*piped);
  EXPECT_EQ(reap_blocking(piped->pid), 0);

  Result<SpawnedChild> to_file = spawn_process(
      {"/bin/sh", "-c", "echo to-file >&2"}, SpawnOptions{.err = {StdStream::descriptor, file}});
  ASSERT_TRUE(to_file.ok()) << to_file.error().message;
  EXPECT_EQ(output_of(to_file, status), "");
  EXPECT_EQ(files::read_all(dir / "err"), "to-file\n");
  ::close(file);
}

TEST(SpawnProcess, OurEndsAreCloseOnExecAndNonBlockingOnlyWhenAsked) {
  for (const bool nonblocking : {false, true}) {
    Result<SpawnedChild> started = spawn_process(
        {"/bin/cat"}, SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe},
                                   .err = {StdStream::pipe}, .nonblocking = nonblocking});
    ASSERT_TRUE(started.ok()) << started.error().message;
    for (const int fd : {started->stdin_fd, started->stdout_fd, started->stderr_fd}) {
      ASSERT_GT(fd, 2);
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
      EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, nonblocking) << fd;
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // read to the end below
    }
    int status = -1;
    EXPECT_EQ(output_of(started, status), "");
    EXPECT_EQ(status, 0);
  }
}

// A program that cannot be started is told at once, with the system's reason and its number.
TEST(SpawnProcess, WhatCannotStartIsToldWithTheSystemsReason) {
  test::TempDir dir;
  const std::string plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    SpawnOptions options;
    int err;
  } cases[] = {
      {"missing program", {dir / "no-such-program"}, {}, ENOENT},
      {"not executable", {plain}, {}, EACCES},
      {"no program at all", {}, {}, EINVAL},
      {"argument with a NUL", {"/bin/echo", std::string("a\0b", 3)}, {}, EINVAL},
      {"missing working folder", {"/bin/true"}, {.cwd = dir / "no-such-folder"}, ENOENT},
      {"empty working folder", {"/bin/true"}, {.cwd = ""}, ENOENT},
      {"name only, no search path", {"true"}, {}, ENOENT},
      {"standard input as standard output", {"/bin/true"}, {.in = {StdStream::as_stdout}}, EINVAL},
  };
  for (const Case& c : cases) {
    const Result<SpawnedChild> started = spawn_process(c.argv, c.options);
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().code, c.err) << c.what;
    EXPECT_EQ(started.error().message, files::error_text(c.err)) << c.what;
  }
}

// With its standard streams closed, this process's new pipes would take their numbers, where
// setting the child's streams could clobber them; they are kept above them.
TEST(SpawnProcess, PipesStayApartWhenOurStandardStreamsAreClosed) {
  const pid_t helper = ::fork();
  if (helper == 0) {
    for (int fd = 0; fd < 3; ++fd) ::close(fd);
    // Only standard error on a pipe: its child end would be 1, which the null device of
    // standard output replaces before standard error is set.
    Result<SpawnedChild> err_only =
        spawn_process({"/bin/sh", "-c", "echo oops >&2"}, SpawnOptions{.err = {StdStream::pipe}});
    if (!err_only.ok()) ::_exit(10);
    if (files::read_rest(err_only->stderr_fd) != "oops\n") ::_exit(11);
    close_pipes(*err_only);
    if (reap_blocking(err_only->pid) != 0) ::_exit(12);

    Result<SpawnedChild> all = spawn_process(
        {"/bin/sh", "-c", "read line; echo \"got $line\"; echo oops >&2"},
        SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe}, .err = {StdStream::pipe}});
    if (!all.ok()) ::_exit(13);
    if (!files::write_all(all->stdin_fd, "it\n")) ::_exit(14);
    const std::optional<std::string> err = files::read_rest(all->stderr_fd);
    int status = -1;
    if (output_of(all, status) != "got it\n" || err != "oops\n") ::_exit(15);
    ::_exit(status == 0 ? 0 : 16);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace ovix::spawn_test
