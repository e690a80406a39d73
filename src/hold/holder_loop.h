// The holder's life after start-up: one loop on one thread around poll. Each cycle waits at most
// 250 ms for the listening socket, the pseudo-terminal or a viewer; serves what is ready in list
// order; reaps the session's program; forgets expired gates; releases held output and drops
// stalled viewers; and about once a second refreshes the record. The process ends inside the
// loop: on a kill from a viewer with the right, or, once the program has exited, when somebody
// removes the session's socket file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hold/holder_state.h"
#include "rude/frame.h"

namespace ovix {

inline constexpr std::size_t kReadBufferSize = 64u << 10;
inline constexpr std::chrono::milliseconds kPollTimeout{250};
// The wait between hanging up the session and killing what outlived it.
inline constexpr std::chrono::milliseconds kKillGrace{300};
// Viewer input that the pseudo-terminal has not taken yet is kept up to this size; a program
// that never reads loses what is typed beyond it instead of stalling the holder.
inline constexpr std::size_t kPendingInputCap = 1u << 20;

[[noreturn]] void holder_loop(HolderState& state);

// Reaps the terminal program without waiting, once it has ended: records its exit code (128 plus
// the signal number when a signal ended it), empties gates and verdicts, clears attention, logs
// "exited <code>" and refreshes.
void reap_child(HolderState& state);

// A permitted "kill" from viewer `number`: hangs up the session (its process group, then the
// program), kills the program if it outlives kKillGrace, and shuts down. Never returns.
[[noreturn]] void kill_requested(HolderState& state, std::uint32_t number);

// Closes the viewers and the socket, removes the socket file, the record and the marks folder,
// and ends the process with status 0. The session log and the event log stay.
[[noreturn]] void holder_shutdown(HolderState& state);

// The exit code of a wait status: the exit status, or 128 plus the signal number.
std::int64_t exit_code_of(int wait_status);

// The output rate after one tick: half the old rate plus half the rate of this window.
double smoothed_rate(double previous, std::uint64_t bytes, double elapsed_secs);

// Accepts one connection on the listening socket and replays the session to it.
void accept_viewer(HolderState& state);

// Handles one frame from viewer `number` (which may have been dropped already).
void handle_viewer_frame(HolderState& state, std::uint32_t number, const Frame& frame);

// Writes viewer input to the pseudo-terminal, keeping what it does not take yet.
void queue_input(HolderState& state, std::string_view bytes);

}  // namespace ovix
