#include "base/spawn.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_processes.h"
#include "base/clock.h"
#include "base/files.h"

extern char** environ;

namespace ovix {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

Error spawn_error(int err) { return Error{files::error_text(err), err}; }

// The words as the C strings the system takes; they live as long as `words`.
std::vector<char*> c_strings(const std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (const std::string& word : words) out.push_back(const_cast<char*>(word.c_str()));
  out.push_back(nullptr);
  return out;
}

// Keeps a new descriptor off 0, 1 and 2: when this process runs with one of them closed, a pipe
// could land there and be clobbered by the child's own standard streams while they are set up.
bool lift_above_stdio(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  fd = moved;
  errno = saved;
  return moved >= 0;
}

// The pipes of one start, by the stream they serve (0, 1, 2): the child's ends, which it gets
// copies of and we then close, and ours. Whatever is still held when it goes is closed, so every
// way out of a failed start closes them.
struct Pipes {
  int child_end[3] = {-1, -1, -1};
  int our_end[3] = {-1, -1, -1};

  Pipes() = default;
  Pipes(const Pipes&) = delete;
  Pipes& operator=(const Pipes&) = delete;
  ~Pipes() {
    for (int i = 0; i < 3; ++i) {
      close_fd(child_end[i]);
      close_fd(our_end[i]);
    }
  }
};

// What posix_spawn is told: the child's descriptor steps and its attributes.
struct SpawnPlan {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnPlan() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Each of the steps below answers 0, or the errno value of what failed.

// The settings of standard input, output and error, in that order.
using Streams = std::array<const StdStream*, 3>;

// The pipes: one for each stream that asks for it, both ends close-on-exec and above 2.
int make_pipes(const Streams& streams, Pipes& pipes) {
  for (int target = 0; target < 3; ++target) {
    if (streams[target]->kind != StdStream::pipe) continue;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    // The child reads its standard input and writes the other two.
    const int child = target == 0 ? 0 : 1;
    pipes.child_end[target] = fds[child];
    pipes.our_end[target] = fds[1 - child];
    if (!lift_above_stdio(pipes.child_end[target]) || !lift_above_stdio(pipes.our_end[target])) {
      return errno;
    }
  }
  return 0;
}

int open_null_device(posix_spawn_file_actions_t& actions, int target) {
  return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                          target == 0 ? O_RDONLY : O_WRONLY, 0);
}

// The child's descriptors: its three streams in order, then nothing else of ours, then its
// working folder.
int set_child_descriptors(posix_spawn_file_actions_t& actions, const Streams& streams,
                          const Pipes& pipes, const std::optional<std::string>& cwd) {
  for (int target = 0; target < 3; ++target) {
    const StdStream& stream = *streams[target];
    int rc = 0;
    switch (stream.kind) {
      case StdStream::null_device:
        rc = open_null_device(actions, target);
        break;
      case StdStream::pipe:
        rc = posix_spawn_file_actions_adddup2(&actions, pipes.child_end[target], target);
        break;
      case StdStream::inherit:
        break;
      case StdStream::descriptor:
        // A copy onto the same number clears its close-on-exec flag, as the stream needs.
        rc = stream.fd < 0 ? open_null_device(actions, target)
                           : posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
        break;
      case StdStream::as_stdout:
        rc = target == 2 ? posix_spawn_file_actions_adddup2(&actions, 1, 2) : EINVAL;
        break;
    }
    if (rc != 0) return rc;
  }
  // Ours are close-on-exec already; this also keeps out those a library opened without the flag.
  if (const int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3); rc != 0) return rc;
  if (cwd) return posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  return 0;
}

// Signals and group: every signal at its default action (those we catch are reset by the exec
// anyway; those we ignore would stay ignored), none blocked, and the group or session asked for.
// Until the defaults are in place every signal is held back, so one sent to the new process at
// once waits for them rather than meeting our own dispositions.
int set_signals_and_group(posix_spawnattr_t& attributes, ChildGroup group) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  switch (group) {
    case ChildGroup::ours:
      break;
    case ChildGroup::own_group:
      flags |= POSIX_SPAWN_SETPGROUP;  // group 0 below: a group whose id is its own pid
      break;
    case ChildGroup::own_session:
      flags |= POSIX_SPAWN_SETSID;
      break;
  }
  if (const int rc = posix_spawnattr_setsigmask(&attributes, &none); rc != 0) return rc;
  if (const int rc = posix_spawnattr_setsigdefault(&attributes, &all); rc != 0) return rc;
  if (const int rc = posix_spawnattr_setpgroup(&attributes, 0); rc != 0) return rc;
  return posix_spawnattr_setflags(&attributes, flags);
}

// The exec. posix_spawn returns once the child runs the program, or with the reason it could not
// (a child that failed is reaped by then); either way its steps above are done, so its group or
// session exists when we go on.
int exec_program(pid_t& pid, const std::vector<std::string>& argv, const SpawnPlan& plan,
                 const std::vector<std::string>* env) {
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> envp;
  if (env) envp = c_strings(*env);
  return ::posix_spawn(&pid, args[0], &plan.actions, &plan.attributes, args.data(),
                       env ? envp.data() : environ);
}

// Our side once it runs: the child's ends closed (it has its own copies), ours handed over.
SpawnedChild parent_side(pid_t pid, Pipes& pipes, bool nonblocking) {
  SpawnedChild child;
  child.pid = pid;
  int* const ours[3] = {&child.stdin_fd, &child.stdout_fd, &child.stderr_fd};
  for (int i = 0; i < 3; ++i) {
    close_fd(pipes.child_end[i]);
    *ours[i] = std::exchange(pipes.our_end[i], -1);
    if (nonblocking && *ours[i] >= 0) {
      ::fcntl(*ours[i], F_SETFL, ::fcntl(*ours[i], F_GETFL) | O_NONBLOCK);
    }
  }
  return child;
}

}  // namespace

Result<SpawnedChild> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options) {
  if (argv.empty() || std::any_of(argv.begin(), argv.end(), has_nul)) return spawn_error(EINVAL);
  if (options.cwd && (options.cwd->empty() || has_nul(*options.cwd))) return spawn_error(ENOENT);
  const Streams streams = {&options.in, &options.out, &options.err};
  Pipes pipes;
  SpawnPlan plan;
  pid_t pid = -1;
  int rc = make_pipes(streams, pipes);
  if (rc == 0) rc = set_child_descriptors(plan.actions, streams, pipes, options.cwd);
  if (rc == 0) rc = set_signals_and_group(plan.attributes, options.group);
  if (rc == 0) rc = exec_program(pid, argv, plan, options.env);
  if (rc != 0) return spawn_error(rc);
  return parent_side(pid, pipes, options.nonblocking);
}

void close_pipes(SpawnedChild& child) {
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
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
  Result<SpawnedChild> started = spawn_process(
      argv, SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe}, .nonblocking = true});
  if (!started.ok()) return std::nullopt;
  SpawnedChild child = *started;
  close_fd(child.stdin_fd);
  std::string out;
  const auto until = Monotonic::now() + deadline;
  for (;;) {
    const std::size_t had = out.size();
    const files::ReadSome got = files::read_some_by(child.stdout_fd, until, out, 4096);
    // What a lookup prints is a path or two; a program that prints on and on is cut off.
    if (had >= (1u << 20)) out.resize(had);
    if (got == files::ReadSome::data) continue;
    if (got == files::ReadSome::deadline) ::kill(child.pid, SIGKILL);
    break;
  }
  close_pipes(child);
  reap_blocking(child.pid);
  return out;
}

}  // namespace ovix
