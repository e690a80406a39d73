#include "base/piped_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_processes.h"
#include "base/clock.h"
#include "base/files.h"

namespace ovix {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the new process, before exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, int in, int out, int err,
                             int report, bool own_group) {
  if (own_group) ::setpgid(0, 0);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 onto the same number keeps close-on-exec; the flag is cleared by hand then.
  const int want[3] = {in, out, err};
  for (int target = 0; target < 3; ++target) {
    if (want[target] == target) {
      ::fcntl(target, F_SETFD, 0);
    } else if (::dup2(want[target], target) < 0) {
      const int e = errno;
      (void)!::write(report, &e, sizeof e);
      ::_exit(127);
    }
  }
  if (cwd && ::chdir(cwd) != 0) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  ::execv(argv[0], argv);
  const int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

Result<PipedChild> spawn_child(const std::vector<std::string>& argv, const ChildStdio& stdio) {
  if (argv.empty()) return Error{files::error_text(ENOENT)};
  std::vector<std::string> words = argv;
  std::vector<char*> ptrs;
  for (std::string& word : words) ptrs.push_back(word.data());
  ptrs.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, report[2] = {-1, -1};
  int null_fd = -1;
  const auto fail = [&](int err) -> Error {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &report[0], &report[1], &null_fd}) close_fd(*fd);
    return Error{files::error_text(err)};
  };
  if ((stdio.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) ||
      (stdio.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0) || ::pipe2(report, O_CLOEXEC) != 0) {
    return fail(errno);
  }
  if (!stdio.pipe_stdin || !stdio.pipe_stdout || stdio.stderr_fd < 0) {
    null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return fail(errno);
  }
  const int child_in = stdio.pipe_stdin ? in[0] : null_fd;
  const int child_out = stdio.pipe_stdout ? out[1] : null_fd;
  const int child_err = stdio.stderr_fd >= 0 ? stdio.stderr_fd : null_fd;

  // Signals stay blocked across the fork, so one sent to the new process before it has restored
  // the defaults waits for them instead of meeting the holder's dispositions.
  sigset_t all, before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    exec_child(ptrs.data(), stdio.cwd.empty() ? nullptr : stdio.cwd.c_str(), child_in, child_out,
               child_err, report[1], stdio.own_group);
  }
  const int fork_error = errno;
  // Made here as well as in the child, so the group exists before anyone signals it.
  if (pid > 0 && stdio.own_group) ::setpgid(pid, pid);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return fail(fork_error);

  close_fd(in[0]);
  close_fd(out[1]);
  close_fd(report[1]);
  close_fd(null_fd);
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  close_fd(report[0]);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    reap_blocking(pid);
    return fail(exec_error);
  }
  if (stdio.nonblocking) {
    for (int fd : {in[1], out[0]}) {
      if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  return PipedChild{pid, in[1], out[0]};
}

Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, int stderr_fd,
                               bool nonblocking) {
  return spawn_child(argv, ChildStdio{true, true, stderr_fd, nonblocking, {}});
}

void close_pipes(PipedChild& child) {
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
}

std::optional<int> reap_nohang(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return std::nullopt;
  return status;
}

int reap_blocking(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid ? status : 0;
}

int end_group(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(-pid, SIGHUP);
  ::kill(pid, SIGHUP);
  ::kill(-pid, SIGTERM);
  const auto deadline = Monotonic::now() + grace;
  for (;;) {
    // Looked at without reaping: the ended child keeps its pid and its group's id taken.
    siginfo_t info{};
    const int got = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    // The grace is cut short only once nothing of the group runs any more.
    if (info.si_pid == pid && !group_has_others(pid, pid)) break;
    const auto now = Monotonic::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(std::min<Monotonic::duration>(deadline - now, std::chrono::milliseconds(5)));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  return reap_blocking(pid);
}

std::optional<std::string> run_for_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds deadline) {
  Result<PipedChild> started = spawn_piped(argv, -1, true);
  if (!started.ok()) return std::nullopt;
  PipedChild child = *started;
  close_fd(child.stdin_fd);
  std::string out;
  const auto until = Monotonic::now() + deadline;
  char buf[4096];
  for (;;) {
    const auto now = Monotonic::now();
    if (now >= until) {
      ::kill(child.pid, SIGKILL);
      break;
    }
    pollfd p{child.stdout_fd, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::read(child.stdout_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    // What a lookup prints is a path or two; a program that prints on and on is cut off.
    if (out.size() < (1u << 20)) out.append(buf, static_cast<std::size_t>(n));
  }
  close_pipes(child);
  reap_blocking(child.pid);
  return out;
}

}  // namespace ovix
