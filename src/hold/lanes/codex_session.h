// What the holder writes to `codex app-server` (JSON-RPC 2.0, one compact object a line). Turn
// requests take their ids from the lane's rpc_id, which starts at kFirstTurnRpcId and rises by
// one per use.
//
// Used from the holder's one thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"

namespace ovix {

// The turn/start request with id `id` for thread `thread_id`: the text as the one input, and
// the lane's model and effort when it has them.
nlohmann::json codex_turn_start_request(std::uint64_t id, std::string_view thread_id,
                                        std::string_view text,
                                        const std::optional<std::string>& model,
                                        const std::optional<std::string>& effort);

// Takes the lane's next request id and writes the turn/start request; true when it was written.
bool codex_turn_start(AgentLane& lane, std::string_view thread_id, std::string_view text);

}  // namespace ovix
