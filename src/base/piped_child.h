// A program started with its standard input and output on pipes to us: an agent tool of a lane,
// the `codex app-server` that `models --agent codex` asks, or the login shell that finds a tool.
// The program's standard error goes to a descriptor the caller opened (a log file), or to the
// null device.
//
// The new process starts as a program in a terminal would: SIGHUP, SIGPIPE, SIGINT and the other
// signals the holder may ignore are back at their default and nothing is blocked, so a hang-up
// stops it and a closed pipe ends it. Every descriptor of ours is close-on-exec, so the program
// inherits only its three standard streams. A program that cannot be executed at all is reported
// here, with the system's reason, rather than as an exit status later.
//
// Used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ovix {

struct PipedChild {
  pid_t pid = 0;
  int stdin_fd = -1;   // our end of its standard input
  int stdout_fd = -1;  // our end of its standard output
};

// The standard streams of a new process.
struct ChildStdio {
  bool pipe_stdin = true;   // else the null device
  bool pipe_stdout = true;  // else the null device
  int stderr_fd = -1;       // -1: the null device
  bool nonblocking = false; // our ends of the pipes
  std::string cwd;          // the folder it starts in; empty: ours
  // The new process leads a process group of its own, so that what it starts can be ended with
  // it (end_group).
  bool own_group = false;
};

// Starts `argv` (argv[0] is the path of the program, run as it is) with the standard streams of
// `stdio`. Our ends of its pipes are close-on-exec (and non-blocking when asked); -1 where it
// has none. Fails with the system's reason when a pipe, the process or the execution of the
// program cannot be made.
Result<PipedChild> spawn_child(const std::vector<std::string>& argv, const ChildStdio& stdio);

// spawn_child with both pipes.
Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, int stderr_fd,
                               bool nonblocking);

// Closes our ends of the child's pipes (those still open) and marks them closed.
void close_pipes(PipedChild& child);

// The wait status of `pid` when it has ended (and is now reaped); nothing while it runs or when
// it is not our child.
std::optional<int> reap_nohang(pid_t pid);

// Waits for `pid` to end, however long it takes; its wait status (0 when it is not our child).
int reap_blocking(pid_t pid);

// Ends a child that leads its own process group, and everything else in the group: SIGHUP to
// the group and the child and SIGTERM to the group, then, once nothing of the group runs any more
// or `grace` has passed, SIGKILL to both, and only then the child is reaped. Its pid, and so the
// group's id, cannot belong to another program while it is not reaped, so no signal reaches
// anyone else. The child's wait status.
int end_group(pid_t pid, std::chrono::milliseconds grace);

// Runs `argv` with nothing on its standard input and its standard error on the null device, and
// returns what it printed on standard output once it ended; nothing when it could not be started.
// A program still running after `deadline` is killed and what it printed so far is returned.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds deadline);

}  // namespace ovix
