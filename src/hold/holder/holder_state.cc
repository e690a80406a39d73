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

Now read_now() { return {Monotonic::now(), now_epoch_secs()}; }

Viewer* HolderState::find_viewer(std::uint32_t number) {
  for (Viewer& viewer : viewers) {
    if (viewer.number == number) return &viewer;
  }
  return nullptr;
}

TerminalSession* terminal(HolderState& state) { return std::get_if<TerminalSession>(&state.session); }

const TerminalSession* terminal(const HolderState& state) {
  return std::get_if<TerminalSession>(&state.session);
}

}  // namespace ovix
