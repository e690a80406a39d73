// The one way the library runs an outside program: the agent tools, `ssh`, the key-store tool,
// provider commands, allow-listed actions. A program is started from an argument vector, never
// from a shell command line; a caller that wants a shell runs "/bin/sh" itself with the
// command line as one argument.
//
// Children are started by the programs' one spawner (base/spawn.h). Every child starts in a
// session of its own (so in its own process group, and without a controlling terminal), with an
// empty signal mask and every signal at its default action (this process may ignore SIGPIPE; the
// child must not inherit that), and with no descriptor of this process but the three it is
// given. The child's group may be signalled only while its leader is not yet reaped, because
// until then no other process can take the group's id; both `Child` and `run` keep to that.
//
// Two ways to use it:
//   - `run`: start, feed standard input, drain standard output and standard error at the same
//     time (so a child that fills one pipe never blocks against the reader), enforce a deadline
//     on the whole group, cap what is kept, reap, and return everything as one `RunResult`.
//   - `Child`: start and talk to a long-running program (a JSON-RPC server on its standard input
//     and output, read line by line on a reader's thread); the caller writes, reads, and finally
//     stops it, which signals the group and reaps.
//
// Time-out story of `run`: at the deadline the whole group gets SIGTERM; a grace later (1 second
// by default) it gets SIGKILL, reading stops, and the run returns what it read with `timed_out`
// set. A program that exits while a descendant still holds its output open is waited for one
// grace as well; then the rest of its group is killed, reading stops, and its own status is
// returned. So a run ends by the deadline plus the grace at the latest, however the program and
// its descendants behave, and its child is always reaped. Before any kill, and so before the run
// returns, both pipes are read of everything already in them: whatever the grace (0 included),
// nothing the program wrote before it exited is lost; only what descendants write after the
// grace may be cut.
//
// Threads: `run` and every `Child` may be used from any thread; several runs may proceed at once
// on different threads. One `Child` is used by one thread at a time, except that its standard
// output may be handed to a reader thread (`release_stdout`). This process must not reap
// children it did not start (a `waitpid(-1)` or SIGCHLD set to SIG_IGN elsewhere): the runner
// reaps its own children by their pid.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

// A child's environment, name to value.
using Environment = std::map<std::string, std::string>;

// This process's own environment (for a name given twice, the first value, as getenv answers).
Environment current_environment();

// What to run.
struct Command {
  // The program's path first, taken literally (no search path is consulted, and a relative path
  // is read from the working folder below), then its arguments, passed unchanged.
  std::vector<std::string> argv;
  // The child's working folder; this process's own when absent.
  std::optional<std::string> cwd;
  // Exactly the child's environment; this process's own when absent. A name that is empty or
  // holds "=" or a NUL byte, or a value that holds a NUL byte, cannot be passed to a program and
  // is left out.
  std::optional<Environment> env;
};

// Standard input of the child.
enum class Input {
  null_device,  // reads end of file at once
  pipe,         // `run`: the request's `input` bytes, then end of file; `Child`: written by the caller
  inherit,      // this process's own standard input
};

// Standard output of the child.
enum class Output {
  capture,  // a pipe this process reads
  discard,  // the null device
  inherit,  // this process's own standard output
};

// Standard error of the child.
enum class ErrorOutput {
  capture,  // a pipe of its own
  discard,
  inherit,
  merge,  // the same descriptor as standard output: one stream, interleaved as written
};

// How a child ended. At most one of `exit_code` and `signal` is set; neither when its status
// was lost (another part of this process reaped it).
struct ExitStatus {
  std::optional<int> exit_code;
  std::optional<int> signal;

  // The exit code, else the number of the signal that ended it (SIGTERM gives 15), else -1.
  int32_t status() const;
  bool operator==(const ExitStatus&) const = default;
};

// The most a run keeps of each captured stream (64 MiB); past it the rest is read and dropped.
inline constexpr std::size_t kMaxRunOutput = std::size_t{64} << 20;
// The longest line a line reader of a child's output keeps (16 MiB); past it the line is
// dropped. The runner itself does not split lines; readers of `Child` output apply this.
inline constexpr std::size_t kMaxOutputLine = std::size_t{16} << 20;
// The default time between SIGTERM and SIGKILL.
inline constexpr double kDefaultGrace = 1.0;

struct RunRequest {
  Command command;
  Input stdin_mode = Input::null_device;
  std::string input;  // written to standard input when `stdin_mode` is `pipe`
  Output stdout_mode = Output::capture;
  ErrorOutput stderr_mode = ErrorOutput::capture;
  // Seconds from the start to the deadline of the whole run; no deadline when absent. A
  // negative value is a deadline at once; a value too large to mean anything is no deadline.
  std::optional<double> timeout;
  // Seconds between SIGTERM and SIGKILL, and how long output is still read after the program
  // exits while a descendant holds it open. Negative counts as 0.
  double grace = kDefaultGrace;
  std::size_t max_stdout = kMaxRunOutput;
  std::size_t max_stderr = kMaxRunOutput;
  // A descriptor that turns readable when the run is to end before its deadline, because its
  // caller is going away and nothing it started may outlive it (RunCancel::fd()): the run then
  // ends as at its deadline (SIGTERM to the group, SIGKILL a grace later) with `cancelled` set,
  // and a run whose descriptor is readable already is not started at all. The runner only
  // watches it, never reads it, so one descriptor ends every run that watches it. -1: none.
  int cancel_fd = -1;
};

struct RunResult {
  bool started = false;
  int start_errno = 0;      // why the program could not be started (0 when it was)
  std::string start_error;  // the system's text for `start_errno`, e.g. "No such file or directory"
  pid_t pid = -1;           // the child's pid, already reaped
  ExitStatus exit;
  bool timed_out = false;       // the deadline passed before the run ended
  bool cancelled = false;       // its cancel_fd ended it, or kept it from starting
  bool input_complete = false;  // every `input` byte was written and the pipe closed cleanly
  bool stdout_truncated = false;
  bool stderr_truncated = false;
  std::string out;  // captured standard output (standard error too when merged)
  std::string err;  // captured standard error
  double seconds = 0;  // from the start to the reaping, on the monotonic clock

  // 127 when the program could not be started (what a shell answers for a command it cannot
  // find), else `exit.status()`.
  int32_t status() const;
  // Exited with status 0, before the deadline and uncancelled. A death by a signal is never
  // success.
  bool ok() const { return started && !timed_out && !cancelled && exit.exit_code == 0; }
};

// What a caller that is going away uses to end the runs it still has going, and any it would
// start after (RunRequest::cancel_fd): cancel() once, and every run that watches fd() ends as at
// its deadline. Any thread. Without a descriptor of its own (none could be made) fd() is -1 and
// its runs end only by their deadlines.
class RunCancel {
 public:
  RunCancel();
  ~RunCancel();
  RunCancel(const RunCancel&) = delete;
  RunCancel& operator=(const RunCancel&) = delete;

  int fd() const { return fd_; }
  // Idempotent.
  void cancel();

 private:
  int fd_ = -1;  // an eventfd: readable once cancel() has added to its count
};

// Runs one program to its end as described at the top. Never throws for anything the program or
// the system does (only std::bad_alloc for memory); a program that cannot be started gives a
// result with `started` false.
RunResult run(const RunRequest& request);

// A started program that the caller talks to. Move-only. Destroying a `Child` that has not been
// reaped kills its whole group at once (SIGKILL) and reaps it: a child never outlives its handle
// as a zombie.
class Child {
 public:
  // Starts `command` with the given standard streams (`Input::pipe` gives a pipe the caller
  // writes with `write_stdin`; `Output::capture` and `ErrorOutput::capture` give pipes the caller
  // reads). Check `started()`.
  static Child start(const Command& command, Input in = Input::null_device,
                     Output out = Output::capture, ErrorOutput err = ErrorOutput::discard);

  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool started() const { return pid_ > 0; }
  int start_errno() const { return start_errno_; }
  const std::string& start_error() const { return start_error_; }
  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's standard input, blocking until done. False when there
  // is no input pipe or the child has closed it: a write to a child that is gone fails here, it
  // never raises SIGPIPE in this process.
  bool write_stdin(std::string_view bytes);
  // Closes the input pipe (the child reads end of file); true when it closed cleanly.
  bool close_stdin();

  // The read ends of the output pipes (blocking descriptors), -1 when not captured or released.
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }
  // Hands the standard-output descriptor over to the caller, who closes it; -1 when there is
  // none. A reader thread can own it and read until end of file, which comes once every process
  // that holds the pipe's other end is gone.
  int release_stdout();

  // The child's status once it has exited, without reaping it (so its group can still be
  // signalled safely); nothing while it runs.
  std::optional<ExitStatus> exited();
  // Sends `sig` to the child's whole group; false once the child has been reaped (the group's id
  // may then belong to another process) or when the signal could not be sent.
  bool signal_group(int sig);

  // Waits for the child to exit on its own and reaps it. The group is not signalled.
  ExitStatus wait();
  // Ends the child: SIGTERM to its group unless the child has exited already, up to `grace`
  // seconds for it to exit, then SIGKILL to the group (which also ends descendants that outlived
  // it), and reaps it. Pipes the caller still holds stay open.
  ExitStatus stop(double grace = kDefaultGrace);

  // After the child is reaped: its status.
  const std::optional<ExitStatus>& reaped() const { return reaped_; }

 private:
  Child() = default;
  void close_all();
  // Kills the group at once and reaps, unless reaped already; closes every descriptor.
  void end_now();
  // Waits up to `seconds` for the child to exit, without reaping it.
  std::optional<ExitStatus> wait_exit(double seconds);
  ExitStatus reap();

  friend RunResult run(const RunRequest& request);

  pid_t pid_ = -1;
  int pidfd_ = -1;  // readable once the child exits; -1 where the system has none
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int start_errno_ = 0;
  std::string start_error_;
  std::optional<ExitStatus> exit_;    // seen exited, not yet reaped
  std::optional<ExitStatus> reaped_;  // reaped
};

// Writes all of `bytes` to a pipe or other descriptor (continuing partial writes, waiting while a
// non-blocking descriptor is full) with SIGPIPE held back on this thread: a reader that has gone
// makes the write fail with EPIPE instead of ending the process, whatever this process does with
// SIGPIPE. False on the first failing write (errno says why).
bool write_without_sigpipe(int fd, std::string_view bytes);

}  // namespace mox
