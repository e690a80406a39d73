#include "hold/lanes/codex_session.h"

#include "hold/lanes/lane_stdin.h"

namespace ovix {

using Json = nlohmann::json;

Json codex_turn_start_request(std::uint64_t id, std::string_view thread_id, std::string_view text,
                              const std::optional<std::string>& model,
                              const std::optional<std::string>& effort) {
  Json params = {{"threadId", thread_id},
                 {"input", Json::array({{{"type", "text"}, {"text", text}}})}};
  if (model) params["model"] = *model;
  if (effort) params["effort"] = *effort;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "turn/start"}, {"params", std::move(params)}};
}

bool codex_turn_start(AgentLane& lane, std::string_view thread_id, std::string_view text) {
  const std::uint64_t id = lane.rpc_id++;
  return lane_write_json(lane, codex_turn_start_request(id, thread_id, text, lane.model,
                                                         lane.effort));
}

}  // namespace ovix
