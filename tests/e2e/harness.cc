/*
 * Starts programs with posix_spawn, feeds and collects their standard streams through pipes or
 * files, and reaps what they leave behind. A foreground run goes through a poll loop that moves
 * the streams and asks for the exit status in the same round; a background process is held by an
 * object that kills and reaps it on destruction. Both rest on the same non-blocking reap, which
 * looks first in a shared map of statuses collected in bulk and only then asks the kernel.
 * Becoming the subreaper has to come before a program starts, so that orphans it leaves are
 * adopted here.
 */
#include "e2e/harness.h"
#include "test_paths.h"

#include "base/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace ovix::test {
namespace {

// Statuses of descendants reaped by reap_exited before anyone asked for them by pid.
std::map<pid_t, int>& reaped() {
  static std::map<pid_t, int> statuses;
  return statuses;
}

// The child's status when it has ended (reaping it), nothing while it runs. `not_ours` is set
// when the process is not (or not yet) a child of this one.
std::optional<int> try_reap(pid_t pid, bool* not_ours = nullptr) {
  // A status can be taken from the kernel only once, so one already collected in bulk must come
  // from the map. It is erased as it is handed out, because the pid may later name another
  // process.
  if (auto it = reaped().find(pid); it != reaped().end()) {
    const int status = it->second;
    reaped().erase(it);
    return status;
  }
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  if (got == pid) return status;
  // waitpid gives 0 for a child that still runs and -1 with ECHILD for a process that is not a
  // child, so only the second sets the flag.
  if (not_ours) *not_ours = got < 0 && errno == ECHILD;
  return std::nullopt;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of other children; a stray copy of a write end would hold
  // back end of file for the reader.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

int open_or_null(const std::string& path) {
  const int fd = path.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                              : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The -1 makes a second close harmless and lets poll skip the entry, since poll ignores negative
// descriptors.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts `program` with the three descriptors as its standard streams, default signal
// dispositions and an empty signal mask.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const Env& env,
            int in, int out, int err, const std::optional<std::string>& cwd) {
  become_subreaper();
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv_text, which must not grow or change until the
  // spawn is done.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env.entries();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, so 0, 1 and 2 survive into the program while the
  // original descriptors close by themselves.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  // An ignored signal stays ignored across exec, so without this reset the child would inherit the
  // SIGPIPE setting made in become_subreaper.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so the message is built from rc and not from
  // errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

// Reads what is ready on `fd` into `into`; closes it (setting -1) at end of file or an error.
void drain(int& fd, std::string& into) {
  char buf[65536];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nothing more is ready for now and the descriptor stays open. This return depends on
      // non-blocking mode; a blocking descriptor would stop the caller in read.
      return;
    } else {
      close_fd(fd);
    }
  }
}

}  // namespace

std::string hold_program() { return ovix::test::build_dir() + "/ovix-hold"; }

void become_subreaper() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("PR_SET_CHILD_SUBREAPER");
    // Feeding standard input to a program that stopped reading must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

Env::Env() {
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    // Only the first equals sign divides: "A=b=c" becomes the name "A" with the value "b=c".
    // Entries without one are dropped.
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) vars_[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
}

Env& Env::set(const std::string& name, const std::string& value) {
  vars_[name] = value;
  return *this;
}

Env& Env::unset(const std::string& name) {
  vars_.erase(name);
  return *this;
}

std::optional<std::string> Env::get(const std::string& name) const {
  auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Env::entries() const {
  std::vector<std::string> out;
  for (const auto& [name, value] : vars_) out.push_back(name + "=" + value);
  return out;
}

Sandbox::Sandbox() {
  become_subreaper();
  sessions = home + "/s";
  // A test run inside a held session must not hand that session's identity to the programs.
  env.set("HOME", home).set("MOX_SESSIONS_DIR", sessions).unset("MOX_SESSION").unset("OVIX_MARK_DIR");
}

Sandbox::~Sandbox() = default;

std::string RunResult::describe() const {
  std::ostringstream s;
  // A run killed at its deadline also carries signal 9, so the timeout is tested first to report
  // the real reason.
  if (timed_out) s << "timed out";
  else if (exit_code) s << "exit " << *exit_code;
  else if (signal) s << "signal " << *signal;
  s << "; stdout [" << out << "]; stderr [" << err << "]";
  return s.str();
}

RunResult run(const std::string& program, const RunOptions& options) {
  RunResult result;
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  Pipe in;
  if (options.stdin_text) {
    in = make_pipe();
  } else {
    in.read = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  // Closed before the spawn, so that even the program's first write finds no reader.
  if (options.stdout_reader_gone) close_fd(out.read);

  const pid_t pid = spawn(program, options.args, options.env, in.read, out.write, err.write,
                          options.cwd);
  // The parent must give up its copies of the child's ends: an open write end here would prevent
  // end of file, and an open read end would hide that the program stopped reading.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  for (int fd : {out.read, err.read, in.write}) {
    if (fd >= 0) set_nonblocking(fd);
  }
  // A pidfd turns readable when the process ends, which lets one poll wait for output, input and
  // exit together.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::string_view pending = options.stdin_text ? std::string_view(*options.stdin_text) : "";
  // With nothing to send, closing the write end at once gives the program end of file; an empty
  // text and a missing one both pass here.
  if (pending.empty()) close_fd(in.write);

  const auto deadline = Clock::now() + options.deadline;
  std::optional<int> status;
  while (!status) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast cuts fractions off, so with 0.4 ms left the count is 0 and the deadline counts as
    // passed.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      status = wait_status(pid);
      break;
    }
    pollfd fds[4] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0},
                     {pidfd, POLLIN, 0}};
    // Without a pidfd the child's end is noticed by looking every few milliseconds.
    const int timeout = pidfd >= 0 ? static_cast<int>(left.count()) : 5;
    ::poll(fds, 4, timeout);
    // Output is drained in the same loop that feeds input, since a program blocked on a full
    // output pipe would stop reading and both sides would wait for each other.
    drain(out.read, result.out);
    drain(err.read, result.err);
    if (in.write >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::write(in.write, pending.data(), pending.size());
      // A pipe may take only part of the text: if a write accepts 65536 of 200000 bytes, 134464
      // stay pending for later rounds.
      if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
      // EAGAIN and EINTR keep the pipe for another try. Any other error, such as EPIPE from a
      // program that no longer reads, gives up the rest of the input without failing the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) close_fd(in.write);
    }
    status = try_reap(pid);
  }
  // Whatever the program wrote is in the pipes by now; a descendant that still holds their
  // write ends must not keep the test waiting for end of file.
  drain(out.read, result.out);
  drain(err.read, result.err);
  for (int* fd : {&out.read, &err.read, &in.write, &pidfd}) close_fd(*fd);

  if (status && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return result;
}

RunResult run_hold(const Sandbox& sandbox, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.env = sandbox.env;
  return run_hold(options);
}

Process Process::start(const std::string& program, const Options& options) {
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open_or_null(options.stdout_path);
  int err = open_or_null(options.stderr_path);
  pid_t pid = -1;
  try {
    pid = spawn(program, options.args, options.env, in, out, err, options.cwd);
  } catch (...) {
    // The child has its own copies after a successful spawn, so these are closed on both paths.
    for (int* fd : {&in, &out, &err}) close_fd(*fd);
    throw;
  }
  for (int* fd : {&in, &out, &err}) close_fd(*fd);
  return Process(pid);
}

// The source is left with pid -1, so its destructor does not kill the process that has just moved.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The process held so far is ended before its pid is overwritten; afterwards nothing here
    // would remember to reap it.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
  }
  return *this;
}

Process::~Process() { kill_and_reap(); }

std::optional<int> Process::wait(std::chrono::milliseconds deadline) {
  // The status is kept because it can be collected only once. After a missed deadline it stays
  // empty, and a later call waits again.
  if (!status_ && pid_ > 0) status_ = wait_status(pid_, deadline);
  return status_;
}

void Process::kill_and_reap() {
  // Once a status is known the pid may belong to another process, and kill with 0 or -1 would
  // signal a whole group or nearly everything.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  status_ = wait_status(pid_);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (true) {
    // The condition comes before the clock, so it is tested at least once even with a deadline of
    // zero.
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds deadline) {
  return wait_until([&] { return ::access(path.c_str(), F_OK) == 0; }, deadline);
}

void kill_and_reap(pid_t pid, std::chrono::milliseconds deadline) {
  // Refuses 0 and negative numbers, which kill takes as groups of processes, and 1, which is init.
  if (pid <= 1) return;
  ::kill(pid, SIGKILL);
  // A detached process becomes our child only once its own parent has gone; until then it is
  // gone when it no longer answers the null signal (its parent reaps it).
  wait_until(
      [&] {
        bool not_ours = false;
        if (try_reap(pid, &not_ours)) return true;
        return not_ours && ::kill(pid, 0) != 0 && errno == ESRCH;
      },
      deadline);
}

void reap_exited() {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) reaped()[pid] = status;
}

std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds deadline) {
  std::optional<int> status;
  bool not_ours = false;
  // Stops early for a process that is not a child, since waiting longer would not bring its
  // status; the result is then empty.
  wait_until([&] { return (status = try_reap(pid, &not_ours)) || not_ours; }, deadline);
  return status;
}

std::vector<RunningProcess> running_children_of(pid_t parent) {
  // Ended children of this process would otherwise linger as zombies; their statuses go to the
  // map, where wait_status still finds them.
  if (parent == ::getpid()) reap_exited();
  std::vector<RunningProcess> out;
  for (const pid_t pid : children_of(parent)) {
    // A process may vanish between the listing and this read, in which case there is no stat and
    // it is skipped.
    const std::optional<ProcStat> stat = read_proc_stat(pid);
    // A zombie whose parent is not this process is still its parent's to reap.
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    std::string command = read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    while (!command.empty() && command.back() == '\0') command.pop_back();
    // Words in cmdline are separated by null bytes: "sleep", null, "600", null loses its last null
    // above and becomes "sleep 600" here.
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.empty()) {
      std::string name = read_file("/proc/" + std::to_string(pid) + "/comm").value_or("?\n");
      if (name.ends_with('\n')) name.pop_back();
      command = "[" + name + "]";
    }
    out.push_back({pid, std::move(command)});
  }
  return out;
}

std::vector<RunningProcess> running_descendants() {
  std::vector<RunningProcess> out = running_children_of(::getpid());
  // The list grows while it is walked, level by level, which puts parents before their children.
  // An index is used because insert may move the elements and invalidate iterators.
  for (std::size_t next = 0; next < out.size(); ++next) {
    std::vector<RunningProcess> below = running_children_of(out[next].pid);
    out.insert(out.end(), below.begin(), below.end());
  }
  return out;
}

std::vector<RunningProcess> end_leftovers(std::chrono::milliseconds grace) {
  std::vector<RunningProcess> left;
  // Each look replaces the list, so after the grace period it holds what the last look found.
  wait_until([&] { return (left = running_descendants()).empty(); }, grace);
  // Parents first: a parent killed first cannot start another child meanwhile.
  for (const RunningProcess& process : left) ::kill(process.pid, SIGKILL);
  // A second pass reaps: with the parents killed, their children can be adopted by this process
  // and collected here.
  for (const RunningProcess& process : left) kill_and_reap(process.pid, 5s);
  return left;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  // An empty file yields an empty string, not a missing value, because only a failed open returns
  // nothing.
  s << in.rdbuf();
  return s.str();
}

}  // namespace ovix::test
