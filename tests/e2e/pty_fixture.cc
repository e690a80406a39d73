/*
 * Starts a program on a new pseudo-terminal and keeps the master side in the test. `start`
 * prepares both sides and forks; the returned object then owns the master descriptor and the
 * child's pid. Bytes from the program enter `output_` through `read_some` alone, which `type`,
 * `read_until` and `read_to_end` call, so nothing is collected between those calls. `status_` is
 * set once the child has been reaped and tells the destructor whether there is still something to
 * kill.
 */
#include "e2e/pty_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace ovix::test {

PtyProcess PtyProcess::start(const std::string& program, const Options& options) {
  become_subreaper();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  // Opened here and inherited, so the terminal's other side is never without an opener (the
  // master reports end of file when it is).
  const int tty = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) throw std::runtime_error("cannot open the terminal's other side");
  // Set before the fork, so the program finds the right size at its first query.
  winsize size{options.rows, options.cols, 0, 0};
  ::ioctl(master, TIOCSWINSZ, &size);
  const std::string err_path = options.stderr_path.empty() ? "/dev/null" : options.stderr_path;
  // Opened before the child changes folder, so a relative path counts from the test's folder and
  // not from `options.cwd`.
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) throw std::runtime_error("cannot open " + options.stderr_path);

  // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  // `argv` and `envp` point into the strings of `argv_text` and `env_text`, which must not change
  // or go away before the exec.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.env.entries();
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* cwd = options.cwd ? options.cwd->c_str() : nullptr;

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, whose controlling terminal is the pseudo-terminal.
    ::setsid();
    // Only a session leader without a terminal can take one, hence setsid first. A failed setup
    // step exits with 126, a failed exec with 127.
    if (::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(126);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(options.stderr_on_terminal ? tty : err, 2);
    if (cwd && ::chdir(cwd) != 0) ::_exit(126);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // An exec keeps ignored signals ignored and blocked ones blocked, so both are reset here.
    // SIGKILL and SIGSTOP refuse the change, which does no harm.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err);
  ::close(tty);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return PtyProcess(master, pid);
}

// The source is left with -1 for both, so its destructor neither kills the program nor closes the
// master.
PtyProcess::PtyProcess(PtyProcess&& other) noexcept
    : on_output(std::move(other.on_output)),
      master_(std::exchange(other.master_, -1)),
      pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      output_(std::move(other.output_)) {}

PtyProcess::~PtyProcess() {
  // A pid already reaped may belong to another process, so it is signalled only while no status is
  // known.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait_status(pid_);
  }
  if (master_ >= 0) ::close(master_);
}

void PtyProcess::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // Draining lets a program blocked on its own output get back to reading; `on_output` may
      // therefore run during `type`.
      read_some(5);  // the terminal may be full of output nobody has read
      continue;
    }
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// True also when the time passed with nothing new. Output still queued at the close is appended
// before false is returned.
bool PtyProcess::read_some(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  ::poll(&p, 1, timeout_ms);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      if (on_output) on_output();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: every holder of the terminal's other side has gone.
    return n < 0 && errno == EAGAIN;
  }
}

// Searches all output since the start, so a text seen earlier matches at once.
bool PtyProcess::read_until(std::string_view want, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (output_.find(want) != std::string::npos) return true;
    if (Clock::now() >= end) return false;
    // The last read before the close may have brought `want`; the next pass then returns true.
    if (!read_some(20) && output_.find(want) == std::string::npos) return false;
  }
}

void PtyProcess::read_to_end(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end && read_some(20)) {
  }
}

void PtyProcess::resize(unsigned short cols, unsigned short rows) {
  // winsize takes rows first: resize(80, 24) becomes {24, 80}.
  winsize size{rows, cols, 0, 0};
  ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PtyProcess::attributes() const {
  termios attrs{};
  ::tcgetattr(master_, &attrs);
  return attrs;
}

// The status is kept, so later calls return it without waiting again. After a timeout it stays
// empty and the call can be repeated.
std::optional<int> PtyProcess::wait(std::chrono::milliseconds deadline) {
  if (!status_) status_ = wait_status(pid_, deadline);
  return status_;
}

PtyProcess start_hold_on_terminal(const Sandbox& sandbox, std::vector<std::string> args,
                                  const std::string& err_path) {
  PtyProcess::Options options;
  options.args = std::move(args);
  options.env = sandbox.env;
  options.stderr_path = err_path;
  return PtyProcess::start(hold_program(), options);
}

bool exited(const std::optional<int>& status, int want) {
  // False too for an absent status, so a timeout never passes as an exit with 0.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == want;
}

}  // namespace ovix::test
