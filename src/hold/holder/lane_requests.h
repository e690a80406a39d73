// The requests that drive an agent lane, as the holder serves them: "say", "answer",
// "interrupt", "set_mode", "set_model", "set_effort", "models" and "replay". The role gate
// (requests.h) has let the request through; this reads its keys, hands it to the lane's operation
// (lanes/lane_operations.h), keeps the holder's copies of the mode, model, provider and effort,
// and answers the viewer that asked:
//   - a refusal: {"of":<op>,"op":"refused","reason":<message>}, logged, nothing else changes;
//   - `set_model` and `set_effort`: {"op":"accepted","of":<op>, ...the operation's fields};
//   - `models`: the "ovix.models.v1" document with "op":"models" (no log line, no refresh);
//   - `replay`: the kept events after "since", as 'e' frames to the asker alone;
//   - the others: no reply frame (the asker sees the status that every viewer gets).
// A request with "confirm": true also hears that it was taken: {"of":<op>,"op":"accepted"} for
// the ops that have no reply of their own, and for `replay` once its events have all gone out.
// That is how a client verb tells a request taken from one that was lost; viewers that do not ask
// see no change.
// Every request that succeeds but `models` is logged ("<label> op <op>") and refreshes the record.
//
// A `say` to a per-turn lane while what its last turn left running is being ended is held, and
// served (answered) once that is over; a second one meanwhile is refused as a turn still running.
// A held `say` whose asker wanted to hear back and has hung up since is dropped.
//
// A `set_mode` that loosens approvals (any mode but "default" and "plan") needs the answerer
// role, as an answer does: a driver is refused with needs "answerer".
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/holder/holder_state.h"

namespace ovix {

// Handles lane request `op` from viewer `number` in a lane session.
void handle_lane_op(HolderState& state, std::uint32_t number, std::string_view op,
                    const nlohmann::json& request);

// Serves the `say` the lane session holds, once nothing holds it back any more.
void serve_held_say(HolderState& state, LaneSession& session);

// The role a `set_mode` to `mode` needs beyond the table's driver: answerer for a mode that
// loosens approvals.
Role set_mode_role(std::string_view mode);

}  // namespace ovix
