// An agent lane: an agent tool driven over pipes, in place of a program in a pseudo-terminal.
// The lane's state (its process, its output decoder, the ring of its events, its pending
// prompts) comes with the lane issues; until then the holder refuses to start a lane, and this
// kind holds only which tool it drives. Its side of the loop watches nothing and does nothing, so
// the loop and the request table already have the place the lane will fill.
#pragma once

#include <poll.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "rude/agent_records.h"

namespace ovix {

struct HolderState;

struct LaneSession {
  Vendor vendor = Vendor::Claude;
};

void lane_watch(const HolderState& state, const LaneSession& lane, std::vector<pollfd>& fds);
void lane_ready(HolderState& state, LaneSession& lane, const pollfd& entry, std::span<char> buffer);
void lane_after_cycle(HolderState& state, LaneSession& lane);
std::optional<Monotonic::time_point> lane_deadline(const LaneSession& lane);
// Input frames to a lane are discarded: a lane takes what it is told through "say".
void lane_input(HolderState& state, LaneSession& lane, std::string_view bytes);
// A permitted kill: the lane's tool is stopped (with the lane) and the holder shuts down.
void lane_kill(HolderState& state, LaneSession& lane);

}  // namespace ovix
