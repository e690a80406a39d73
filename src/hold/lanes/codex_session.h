// What the holder says to `codex app-server` (JSON-RPC 2.0, one compact object a line) and the
// replies it waits for itself.
//
// Request ids: 1 initialize, 2 the thread request (start or resume), 3 upwards the pages of
// model/list (at most up to 22), and from kFirstTurnRpcId upwards turn/start and turn/interrupt
// (the lane's rpc_id, raised by one per use). A response is read as a model-list page only when
// its id is the id of the one model/list request still waiting for its answer, so a reply to a
// turn, or a stray reply that reuses an old page id, never enters the list.
//
// The same paging serves the `models --agent codex` verb, which asks an app-server of its own.
//
// Used from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "hold/lanes/agent_lane.h"
#include "hold/lanes/model_catalog.h"

namespace ovix {

// The first model-list page's request id, and the last id a lane asks for.
inline constexpr std::uint64_t kFirstPageId = 3;
inline constexpr std::uint64_t kLastLanePageId = 22;

// {"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{...}}}
nlohmann::json codex_initialize_request();
// {"jsonrpc":"2.0","method":"initialized"}
nlohmann::json codex_initialized_notification();
// A model/list request: params {} for the first page, {"cursor":...} for the next ones.
nlohmann::json codex_model_list_request(std::uint64_t id, const std::optional<std::string>& cursor);

// The turn/start request with id `id` for thread `thread_id`: the text as the one input, and
// the lane's model and effort when it has them.
nlohmann::json codex_turn_start_request(std::uint64_t id, std::string_view thread_id,
                                        std::string_view text,
                                        const std::optional<std::string>& model,
                                        const std::optional<std::string>& effort);

// Takes the lane's next request id and writes the turn/start request; true when it was written.
bool codex_turn_start(AgentLane& lane, std::string_view thread_id, std::string_view text);

// Takes the lane's next request id and writes turn/interrupt for the thread and turn; true when
// it was written.
bool codex_turn_interrupt(AgentLane& lane, std::string_view thread_id, std::string_view turn_id);

// The JSON-RPC id of an answer to a prompt whose request id is `request_id`: an unsigned integer
// when the text is decimal digits (one leading "+" allowed) that fit 64 bits, else the text.
nlohmann::json codex_answer_id(std::string_view request_id);

// {"id":<answer id>,"jsonrpc":"2.0","result":{"decision":<answer>}}
nlohmann::json codex_answer(std::string_view request_id, std::string_view answer);

// What follows every start of the process: initialize and initialized; thread/resume of the
// thread the lane knows, else thread/start in its folder; then the first model-list page (the
// pages gathered before are forgotten). Writes are not checked: a dead process shows as its exit.
void codex_handshake(AgentLane& lane);

// What one model-list page leads to: the next page's request, or the end of the fetch with the
// list or why there is none.
struct PageStep {
  std::optional<nlohmann::json> next_request;
  std::optional<Result<ModelList>> finished;
};

// Takes the answer `response` to page request `id`: an "error" ends the fetch ("codex model/list
// failed: <error as compact JSON>"); otherwise its result.data joins the gathered models, and a
// result.nextCursor asks for the next page while its id stays at most `last_id`; past that, or
// without a cursor, the gathered models become the list.
PageStep codex_take_page(std::vector<nlohmann::json>& gathered, const nlohmann::json& response,
                         std::uint64_t id, std::uint64_t last_id);

// The holder's own look at a line of `codex` output, before the adapter's: the running turn's id
// from turn/started and turn/completed, a model/rerouted note queued on `notes`, the model the
// thread reply (id 2) names, and the answer to the model-list page the lane waits for, which is
// handled here and must not reach the adapter (true).
bool codex_look_at_line(AgentLane& lane, const nlohmann::json& line,
                        std::vector<nlohmann::json>& notes);

}  // namespace ovix
