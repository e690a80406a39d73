/*
 * Shared helpers over HolderState: lookups that answer null when nothing matches, and log calls
 * that supply the state's path and cap.
 */
#include "hold/holder/holder_state.h"

namespace ovix {

std::string_view role_word(Role role) {
  switch (role) {
    case Role::viewer: return "viewer";
    case Role::driver: return "driver";
    case Role::answerer: return "answerer";
    case Role::owner: return "owner";
  }
  return "viewer";
}

// Start-up takes rate_tick from the monotonic reading and created_at from the wall one.
Now read_now() { return {Monotonic::now(), now_epoch_secs()}; }

// Points into `viewers` itself, so changes through it reach the state.
Viewer* HolderState::find_viewer(std::uint32_t number) {
  for (Viewer& viewer : viewers) {
    if (viewer.number == number) return &viewer;
  }
  return nullptr;
}

// Null while the session holds a lane; check unless the kind is already settled.
TerminalSession* terminal(HolderState& state) { return std::get_if<TerminalSession>(&state.session); }

const TerminalSession* terminal(const HolderState& state) {
  return std::get_if<TerminalSession>(&state.session);
}

LaneSession* lane_of(HolderState& state) { return std::get_if<LaneSession>(&state.session); }
const LaneSession* lane_of(const HolderState& state) {
  return std::get_if<LaneSession>(&state.session);
}

void holder_log(const HolderState& state, std::string_view text) {
  holder_log(state.log_path, text, state.log_cap);
}

// Timed by the stored state.now, not a fresh reading; log_lines is shared with holder_log_owed.
void holder_log_rationed(HolderState& state, std::string_view text) {
  holder_log_signal(state.log_path, state.log_lines, text, state.now.mono, state.log_cap);
}

void holder_log_owed(HolderState& state, bool force) {
  holder_log_owed(state.log_path, state.log_lines, state.now.mono, force, state.log_cap);
}

}  // namespace ovix
