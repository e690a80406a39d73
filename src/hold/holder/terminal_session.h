// A terminal session: the user's command in a pseudo-terminal that the holder owns. What only
// this kind of session has (the terminal, its program, the output kept for later viewers, what
// the program signals through escapes) lives here, as a plain value inside the holder's state
// (holder_state.h); its side of the loop, and the story of its life, is terminal_loop.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "hold/holder/scrollback.h"
#include "rude/osc.h"

namespace ovix {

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

// The exit code of a wait status: the exit status, or 128 plus the signal number.
std::int64_t exit_code_of(int wait_status);

}  // namespace ovix
