// A terminal session's side of the loop: which descriptors it wants watched, what it does when
// they are ready, and what it does at the end of every cycle (reap the program, carry a kill
// through its grace, forget expired gates). session.h dispatches to these; the session's data is
// terminal_session.h.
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

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "hold/holder/holder_state.h"

namespace ovix {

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

}  // namespace ovix
