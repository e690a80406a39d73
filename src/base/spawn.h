// The one way the programs here start another program: an agent tool of a lane, the login shell
// that finds a tool, the `codex app-server` that `models --agent codex` asks, a new holder, and,
// through the library's runner (core/common/runner.h), every outside program of the library. The
// one exception is a terminal session's program, which forkpty starts in a new pseudo-terminal
// (start_program in hold/holder/holder_start.cc): that terminal must become the program's
// controlling terminal, which no spawn can arrange.
//
// What a new process gets, whoever starts it:
//   - its three standard streams as the caller sets each, and no other descriptor of ours: ours
//     are close-on-exec, and any that a library opened without the flag is closed as well;
//   - every signal at its default action and none blocked, so a program runs as it would from a
//     terminal whatever this process ignores (SIGHUP, SIGPIPE) or blocks (SIGCHLD for its
//     signalfd): a hang-up stops it and a closed pipe ends it;
//   - our process group, a group of its own (so that what it starts can be ended with it), or a
//     session of its own (its own group, and no controlling terminal), as the caller asks; the
//     group exists by the time spawn_process returns, so it can be signalled at once;
//   - the working folder and the environment asked for, else ours;
//   - the program's path as given (argv[0], run as it is: no search path; a relative path is
//     read from the new working folder).
// A program that cannot be started at all (missing, not executable, a folder that cannot be
// entered, a stream that cannot be opened) is reported by spawn_process with the system's
// reason, never as an exit status later.
//
// The rest of this header ends and reaps the children spawned here: the holder's way (end_group)
// and its quick lookups (run_for_output). The library's runner has its own.
//
// spawn_process may be called from several threads at once (the library's runner does); the
// others are used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ovix {

// Where one standard stream of a new process comes from or goes to.
struct StdStream {
  enum Kind : std::uint8_t {
    null_device,  // reads end of file at once; what is written vanishes
    pipe,         // a pipe whose other end is ours (in SpawnedChild)
    inherit,      // ours, as it is
    descriptor,   // `fd`, a descriptor of ours (it stays ours and open); below 0: the null device
    as_stdout,    // standard error only: the same descriptor as standard output
  };
  Kind kind = null_device;
  int fd = -1;
};

// Whose process group and session the new process is in.
enum class ChildGroup : std::uint8_t { ours, own_group, own_session };

// Every member has its default, so that a caller names only what it sets
// (SpawnOptions{.out = {StdStream::pipe}}).
struct SpawnOptions {
  StdStream in = {};
  StdStream out = {};
  StdStream err = {};
  ChildGroup group = ChildGroup::ours;
  // The folder it starts in; ours when absent. One that is empty or holds a NUL byte names no
  // folder (ENOENT).
  std::optional<std::string> cwd = std::nullopt;
  // Exactly its environment ("NAME=value" each); ours when null.
  const std::vector<std::string>* env = nullptr;
  bool nonblocking = false;  // our ends of its pipes
};

// A started program: its pid and our ends of the pipes asked for (-1 where there is none). The
// descriptors are the caller's to close, and the child its to reap.
struct SpawnedChild {
  pid_t pid = 0;
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// Starts `argv` with `options`. Our ends of its pipes are close-on-exec (and non-blocking when
// asked). Fails with the system's text for the reason, and its errno value as the error's code:
// EINVAL for an empty `argv` or a word of it that holds a NUL byte, else why a pipe, the
// process, a stream, the working folder or the execution of the program could not be made.
Result<SpawnedChild> spawn_process(const std::vector<std::string>& argv,
                                   const SpawnOptions& options);

// Closes our ends of the child's pipes (those still open) and marks them closed.
void close_pipes(SpawnedChild& child);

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

// Runs `argv` with an empty pipe on its standard input and its standard error on the null
// device, and returns what it printed on standard output once it ended; nothing when it could
// not be started. A program still running after `deadline` is killed and what it printed so far
// is returned.
std::optional<std::string> run_for_output(const std::vector<std::string>& argv,
                                          std::chrono::milliseconds deadline);

}  // namespace ovix
