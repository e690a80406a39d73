#include "core/common/runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/spawn.h"

extern char** environ;

namespace mox {
namespace {

using Seconds = std::chrono::duration<double>;
using ovix::Monotonic;

// Longest wait the runner takes seriously: beyond it a deadline is no deadline (and the time
// arithmetic stays far from overflowing).
constexpr double kForever = 1e9;
// How often the child is looked at where the system has no process descriptor to poll.
constexpr int kTickMs = 10;
// One read takes at most this much from a pipe.
constexpr std::size_t kChunk = 256 * 1024;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

using ovix::StdStream;

// The spawner's setting for each of the runner's stream modes.
StdStream stream_of(Input in) {
  if (in == Input::pipe) return {StdStream::pipe};
  return {in == Input::inherit ? StdStream::inherit : StdStream::null_device};
}

StdStream stream_of(Output out) {
  if (out == Output::capture) return {StdStream::pipe};
  return {out == Output::inherit ? StdStream::inherit : StdStream::null_device};
}

StdStream stream_of(ErrorOutput err) {
  if (err == ErrorOutput::merge) return {StdStream::as_stdout};
  if (err == ErrorOutput::capture) return {StdStream::pipe};
  return {err == ErrorOutput::inherit ? StdStream::inherit : StdStream::null_device};
}

// The entries of an environment that a program can be given, as "NAME=value".
std::vector<std::string> environment_entries(const Environment& env) {
  std::vector<std::string> entries;
  entries.reserve(env.size());
  for (const auto& [name, value] : env) {
    if (name.empty() || name.find('=') != std::string::npos || has_nul(name) || has_nul(value)) {
      continue;
    }
    entries.push_back(name + "=" + value);
  }
  return entries;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;  // older kernels: the child is looked at every few milliseconds instead
}

ExitStatus status_from_siginfo(const siginfo_t& info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED) {
    s.exit_code = info.si_status;
  } else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    s.signal = info.si_status;
  }
  return s;
}

ExitStatus status_from_wait(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.exit_code = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  return s;
}

// One write of at most `n` bytes with SIGPIPE held back on this thread. A broken pipe raises
// SIGPIPE for the writing thread; it is blocked here, and if it was not pending before, the one
// that the write raised is taken off again, so nothing is delivered once the mask is restored.
ssize_t write_once_without_sigpipe(int fd, const char* p, std::size_t n) {
  sigset_t pipe_only;
  sigset_t old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t w;
  do {
    w = ::write(fd, p, n);
  } while (w < 0 && errno == EINTR);
  const int saved = errno;
  if (w < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return w;
}

double clamp_seconds(double v) {
  if (!(v > 0)) return 0;  // negative and NaN
  return std::min(v, kForever);
}

int poll_ms(Monotonic::time_point now, Monotonic::time_point until) {
  if (until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Reads once from a captured stream into `into`, keeping at most `cap` bytes. Closes `fd` at end
// of file or on an error other than "try again". The bytes read (0 at end of file, -1 when
// nothing was there or the read failed).
ssize_t drain_once(int& fd, std::string& into, std::size_t cap, bool& truncated, char* scratch) {
  const ssize_t n = ::read(fd, scratch, kChunk);
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_fd(fd);
    return -1;
  }
  if (n == 0) {
    close_fd(fd);
    return 0;
  }
  const auto got = static_cast<std::size_t>(n);
  const std::size_t room = into.size() < cap ? cap - into.size() : 0;
  into.append(scratch, std::min(got, room));
  if (got > room) truncated = true;
  return n;
}

// Reads everything that is already in a captured stream, without waiting for more: what the
// pipe held when the call began (and its end of file, when that is all there is). A descendant
// that keeps writing cannot hold the caller here, as the amount is fixed at the start.
void drain_available(int& fd, std::string& into, std::size_t cap, bool& truncated,
                     char* scratch) {
  if (fd < 0) return;
  int pending = 0;
  if (::ioctl(fd, FIONREAD, &pending) != 0 || pending < 0) pending = 0;
  auto left = static_cast<std::size_t>(pending);
  for (;;) {
    const ssize_t n = drain_once(fd, into, cap, truncated, scratch);
    if (n <= 0 || static_cast<std::size_t>(n) >= left) return;
    left -= static_cast<std::size_t>(n);
  }
}

bool readable_now(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

RunCancel::RunCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RunCancel::~RunCancel() {
  if (fd_ >= 0) ::close(fd_);
}

void RunCancel::cancel() {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // Only a count at its maximum refuses the write, and such a count is readable already.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

Environment current_environment() {
  Environment env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return env;
}

int32_t ExitStatus::status() const {
  if (exit_code) return *exit_code;
  if (signal) return *signal;
  return -1;
}

int32_t RunResult::status() const { return started ? exit.status() : 127; }

bool write_without_sigpipe(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write_once_without_sigpipe(fd, bytes.data(), bytes.size());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Child Child::start(const Command& command, Input in, Output out, ErrorOutput err) {
  std::vector<std::string> env;
  if (command.env) env = environment_entries(*command.env);
  const ovix::SpawnOptions options{.in = stream_of(in),
                                   .out = stream_of(out),
                                   .err = stream_of(err),
                                   .group = ovix::ChildGroup::own_session,
                                   .cwd = command.cwd,
                                   .env = command.env ? &env : nullptr};
  Child c;
  ovix::Result<ovix::SpawnedChild> spawned = ovix::spawn_process(command.argv, options);
  if (!spawned.ok()) {
    c.start_errno_ = spawned.error().code;
    c.start_error_ = spawned.error().message;
    return c;
  }
  c.pid_ = spawned->pid;
  c.pidfd_ = open_pidfd(spawned->pid);
  c.in_fd_ = spawned->stdin_fd;
  c.out_fd_ = spawned->stdout_fd;
  c.err_fd_ = spawned->stderr_fd;
  return c;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  end_now();
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  in_fd_ = std::exchange(other.in_fd_, -1);
  out_fd_ = std::exchange(other.out_fd_, -1);
  err_fd_ = std::exchange(other.err_fd_, -1);
  start_errno_ = other.start_errno_;
  start_error_ = std::move(other.start_error_);
  exit_ = std::exchange(other.exit_, std::nullopt);
  reaped_ = std::exchange(other.reaped_, std::nullopt);
  return *this;
}

Child::~Child() { end_now(); }

void Child::end_now() {
  if (started() && !reaped_) {
    signal_group(SIGKILL);
    reap();
  }
  close_all();
}

void Child::close_all() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(pidfd_);
}

bool Child::write_stdin(std::string_view bytes) {
  if (in_fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return write_without_sigpipe(in_fd_, bytes);
}

bool Child::close_stdin() {
  if (in_fd_ < 0) return false;
  const int fd = std::exchange(in_fd_, -1);
  return ::close(fd) == 0;
}

int Child::release_stdout() { return std::exchange(out_fd_, -1); }

std::optional<ExitStatus> Child::exited() {
  if (reaped_) return reaped_;
  if (exit_) return exit_;
  if (!started()) return std::nullopt;
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    // Someone else reaped it: its status is lost, and its group must not be signalled again.
    reaped_ = ExitStatus{};
    close_fd(pidfd_);
    return reaped_;
  }
  if (info.si_pid != pid_) return std::nullopt;
  exit_ = status_from_siginfo(info);
  return exit_;
}

bool Child::signal_group(int sig) {
  if (!started() || reaped_) return false;
  return ::kill(-pid_, sig) == 0;
}

std::optional<ExitStatus> Child::wait_exit(double seconds) {
  const auto until = Monotonic::now() + std::chrono::duration_cast<Monotonic::duration>(
                                            Seconds(clamp_seconds(seconds)));
  for (;;) {
    if (auto s = exited()) return s;
    const auto now = Monotonic::now();
    if (now >= until) return std::nullopt;
    const int ms = poll_ms(now, until);
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      ::poll(nullptr, 0, std::min(ms, kTickMs));
    }
  }
}

ExitStatus Child::reap() {
  if (reaped_) return *reaped_;
  int st = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &st, 0);
  } while (rc < 0 && errno == EINTR);
  reaped_ = rc == pid_ ? status_from_wait(st) : exit_.value_or(ExitStatus{});
  close_fd(pidfd_);
  return *reaped_;
}

ExitStatus Child::wait() {
  if (!started()) return ExitStatus{};
  return reap();
}

ExitStatus Child::stop(double grace) {
  if (!started()) return ExitStatus{};
  if (reaped_) return *reaped_;
  if (!exited()) {
    signal_group(SIGTERM);
    wait_exit(grace);
  }
  signal_group(SIGKILL);
  return reap();
}

RunResult run(const RunRequest& request) {
  RunResult r;
  if (readable_now(request.cancel_fd)) {
    r.cancelled = true;
    return r;
  }
  const auto t0 = Monotonic::now();
  Child c = Child::start(request.command, request.stdin_mode, request.stdout_mode,
                         request.stderr_mode);
  if (!c.started()) {
    r.start_errno = c.start_errno();
    r.start_error = c.start_error();
    return r;
  }
  r.started = true;
  r.pid = c.pid();

  const auto grace = std::chrono::duration_cast<Monotonic::duration>(
      Seconds(clamp_seconds(request.grace)));
  std::optional<Monotonic::time_point> deadline;
  if (request.timeout && !(*request.timeout >= kForever)) {
    deadline = t0 + std::chrono::duration_cast<Monotonic::duration>(
                        Seconds(clamp_seconds(*request.timeout)));
  }
  std::optional<Monotonic::time_point> kill_at;

  for (int fd : {c.in_fd_, c.out_fd_, c.err_fd_}) {
    if (fd >= 0) set_nonblocking(fd);
  }
  std::string_view input = request.input;
  bool input_failed = false;
  auto finish_input = [&] {
    if (c.in_fd_ < 0) return;
    const bool closed = c.close_stdin();
    if (input.empty() && !input_failed && closed) r.input_complete = true;
  };
  if (input.empty()) finish_input();

  std::vector<char> scratch(kChunk);
  bool leader_exited = c.exited().has_value();
  bool cancel_seen = false;
  for (;;) {
    // Without a process descriptor the child is looked at on every turn (at least every tick).
    if (!leader_exited && c.pidfd_ < 0) leader_exited = c.exited().has_value();
    if (leader_exited && c.out_fd_ < 0 && c.err_fd_ < 0) break;

    auto now = Monotonic::now();
    // The deadline, or a cancel seen by the last poll: the group is told to end, and killed a
    // grace later.
    const bool deadline_passed = deadline && now >= *deadline && !r.timed_out;
    if (deadline_passed) r.timed_out = true;
    if (deadline_passed || cancel_seen) {
      cancel_seen = false;
      c.signal_group(SIGTERM);
      const auto k = now + grace;
      kill_at = kill_at ? std::min(*kill_at, k) : k;
    }
    if (leader_exited && !kill_at) kill_at = now + grace;
    if (kill_at && now >= *kill_at) {
      // What was written before this moment is the run's, however short the grace (a program
      // that answers and exits at once may be seen exited before a single read was made).
      drain_available(c.out_fd_, r.out, request.max_stdout, r.stdout_truncated, scratch.data());
      drain_available(c.err_fd_, r.err, request.max_stderr, r.stderr_truncated, scratch.data());
      // Whatever still holds the output open is part of this run and ends with it.
      c.signal_group(SIGKILL);
      break;
    }

    pollfd fds[5];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1, pid_i = -1, cancel_i = -1;
    if (c.out_fd_ >= 0) fds[out_i = n++] = pollfd{c.out_fd_, POLLIN, 0};
    if (c.err_fd_ >= 0) fds[err_i = n++] = pollfd{c.err_fd_, POLLIN, 0};
    if (c.in_fd_ >= 0) fds[in_i = n++] = pollfd{c.in_fd_, POLLOUT, 0};
    if (!leader_exited && c.pidfd_ >= 0) fds[pid_i = n++] = pollfd{c.pidfd_, POLLIN, 0};
    if (!r.cancelled && request.cancel_fd >= 0) {
      fds[cancel_i = n++] = pollfd{request.cancel_fd, POLLIN, 0};
    }

    std::optional<Monotonic::time_point> wake;
    if (deadline && !r.timed_out) wake = *deadline;
    if (kill_at) wake = wake ? std::min(*wake, *kill_at) : *kill_at;
    int ms = wake ? poll_ms(now, *wake) : -1;
    if (!leader_exited && c.pidfd_ < 0) ms = ms < 0 ? kTickMs : std::min(ms, kTickMs);

    const int ready = ::poll(fds, static_cast<nfds_t>(n), ms);
    if (ready <= 0) continue;  // a time to act, or EINTR

    if (pid_i >= 0 && fds[pid_i].revents != 0) leader_exited = c.exited().has_value();
    if (cancel_i >= 0 && fds[cancel_i].revents != 0) r.cancelled = cancel_seen = true;
    const short readable = POLLIN | POLLHUP | POLLERR;
    if (out_i >= 0 && (fds[out_i].revents & readable)) {
      drain_once(c.out_fd_, r.out, request.max_stdout, r.stdout_truncated, scratch.data());
    }
    if (err_i >= 0 && (fds[err_i].revents & readable)) {
      drain_once(c.err_fd_, r.err, request.max_stderr, r.stderr_truncated, scratch.data());
    }
    if (in_i >= 0 && fds[in_i].revents != 0) {
      const ssize_t w = write_once_without_sigpipe(c.in_fd_, input.data(),
                                                   std::min(input.size(), kChunk));
      if (w > 0) {
        input.remove_prefix(static_cast<std::size_t>(w));
      } else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        input_failed = true;  // the child closed its input (EPIPE) or it broke
      }
      if (input.empty() || input_failed) finish_input();
    }
  }

  c.close_all();
  r.exit = c.reap();
  r.seconds = std::chrono::duration_cast<Seconds>(Monotonic::now() - t0).count();
  return r;
}

}  // namespace mox
