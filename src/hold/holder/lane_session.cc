/*
 * Gives the loop lane hooks that add no descriptor to watch, discard input and set no deadline;
 * only a kill acts.
 */
#include "hold/holder/lane_session.h"

#include "hold/holder/holder_loop.h"

namespace ovix {

void lane_watch(const HolderState&, const LaneSession&, std::vector<pollfd>&) {}

void lane_ready(HolderState&, LaneSession&, const pollfd&, std::span<char>) {}

void lane_after_cycle(HolderState&, LaneSession&) {}

std::optional<Monotonic::time_point> lane_deadline(const LaneSession&) { return std::nullopt; }

void lane_input(HolderState&, LaneSession&, std::string_view) {}

// Works on the holder's state alone: the shutdown sets `finished`, which makes the loop return.
void lane_kill(HolderState& state, LaneSession&) { holder_shutdown(state); }

}  // namespace ovix
