// A terminal session: the user's command in a pseudo-terminal that the holder owns. What only
// this kind of session has (the terminal, its program, the output kept for later viewers, what
// the program signals through escapes) lives here, and so does its side of the loop: which
// descriptors it wants watched, what it does when they are ready, and what it does at the end of
// every cycle (reap the program, carry a kill through its grace, forget expired gates).
//
// The story of a terminal session: the program runs and its output goes to every viewer and
// into the scrollback; when it ends, the terminal reports end of file, the program is reaped and
// its exit code recorded, and the holder serves on until its socket file is removed or a kill
// comes. A kill hangs up the program's process group and, if the program outlives the grace,
// kills the group; the loop keeps serving during the grace, which ends early when the program
// is gone. A kill after the program was reaped signals nothing: its process id and group may
// belong to another program by then.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "hold/holder/scrollback.h"
#include "hold/holder/session_log.h"
#include "rude/osc.h"

namespace ovix {

struct HolderState;

// The wait between hanging up the session and killing what outlived it.
inline constexpr std::chrono::milliseconds kKillGrace{300};
// Viewer input that the pseudo-terminal has not taken yet is kept up to this size; a program
// that never reads loses what is typed beyond it instead of stalling the holder.
inline constexpr std::size_t kPendingInputCap = 1u << 20;

// One open gate: the mark as it arrived (with `at` added) and when it stops being open.
struct Gate {
  nlohmann::json mark;
  Monotonic::time_point deadline;
};

// Removes every gate whose deadline is not later than `now`, keeping the others in order.
void prune_expired(std::vector<Gate>& gates, Monotonic::time_point now);

struct TerminalSession {
  std::string marks_dir;  // absolute; the programs find it as OVIX_MARK_DIR
  int pty_fd = -1;        // the pseudo-terminal's master, non-blocking
  bool pty_open = false;  // false for good once a read reports the end
  pid_t child_pid = 0;
  std::optional<std::int64_t> exit_code;  // once the program has been reaped
  // Viewer input the pseudo-terminal has not taken yet (a program that stops reading never
  // stalls the loop); capped at kPendingInputCap.
  std::string pending_input;

  Scrollback scrollback;
  OscScanner osc;
  // What the scan of one read finds, reused from read to read so that output dense with escapes
  // costs no allocation per read.
  std::vector<OscSignal> found;
  std::set<std::int64_t> signals;  // OSC numbers seen
  bool attention = false;          // a bell or notification since the last input
  std::vector<Gate> gates;         // newest first, at most 8
  std::map<std::string, nlohmann::json> verdicts;

  // While a kill runs: when its grace ends.
  std::optional<Monotonic::time_point> kill_deadline;
};

// The loop's side of a terminal session (session.h dispatches to these).

// The pseudo-terminal, for reading while it is open and no viewer is over its high-water mark,
// and for writing while viewer input waits.
void terminal_watch(const HolderState& state, const TerminalSession& term, std::vector<pollfd>& fds);

// Handles the readiness of the entry terminal_watch added; `buffer` is the loop's read buffer.
void terminal_ready(HolderState& state, TerminalSession& term, const pollfd& entry,
                    std::span<char> buffer);

// The end of every cycle: carries a running kill on; forgets expired gates and writes the count
// of signal lines left out once its window is over.
void terminal_after_cycle(HolderState& state, TerminalSession& term);

// A child the holder reaped (child_exits.h): when it is the program, its end is taken as
// reap_child takes it.
void terminal_child_ended(HolderState& state, TerminalSession& term, pid_t pid, int status);

// When the loop must wake for this session at the latest: a kill's grace.
std::optional<Monotonic::time_point> terminal_deadline(const TerminalSession& term);

// Viewer input: written to the terminal as far as it takes it now, the rest kept (up to the
// cap). Nothing once the terminal is closed.
void terminal_input(HolderState& state, TerminalSession& term, std::string_view bytes);

// A permitted kill: hangs up the program's group and program and starts the grace, or, when the
// program has already been reaped, signals nothing and shuts down at once.
void terminal_kill(HolderState& state, TerminalSession& term);

// Reaps the program without waiting, once it has ended (never during a kill's grace): reads what
// it left in the terminal (so its last output precedes the status that says it exited), records
// its exit code (128 plus the signal number when a signal ended it), empties gates and verdicts,
// clears attention, logs "exited <code>" and refreshes. The loop leaves this to reap_children,
// as the kernel reports the end; the kill and a gate's answer call it to know where they stand.
void reap_child(HolderState& state);

// The exit code of a wait status: the exit status, or 128 plus the signal number.
std::int64_t exit_code_of(int wait_status);

}  // namespace ovix
