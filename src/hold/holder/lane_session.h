// An agent lane: an agent tool driven over pipes, in place of a program in a pseudo-terminal.
// This kind of session owns the lane (lanes/agent_lane.h), as a plain value inside the holder's
// state (holder_state.h); its side of the loop, and the story of a lane in it, is lane_loop.h.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"
#include "hold/lanes/lane_operations.h"

namespace ovix {

// A request held back, and who asked.
struct HeldRequest {
  std::uint32_t viewer = 0;
  nlohmann::json request;
};

struct LaneSession {
  AgentLane lane;
  LaneWorld world;  // the environment, login shell and clock the tool is started with
  // A `say` that came while what the last turn left running was being ended: served once that
  // is over (lane_requests.h).
  std::optional<HeldRequest> held_say;
};

}  // namespace ovix
