// A request that asks to hear it was taken: one with "confirm": true. The lane's requests answer
// it (lane_requests.h). Its asker (a client verb) reports failure when it hears nothing in time
// and hangs up; such a request found after the hang-up is dropped, never carried out, so that a
// retry does not do it twice. Whether it still stands is judged as it is about to be carried out:
// as it is read (requests.h), or when a request held back is served at last.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/holder/holder_state.h"

namespace ovix {

// Whether a request asks to hear that it was taken: its "confirm" is the JSON true.
bool wants_confirmation(const nlohmann::json& request);

// Whether a request is carried out: not when it asked to hear that it was taken and its asker
// has hung up (gave up waiting and reported the failure).
bool request_stands(const nlohmann::json& request, bool asker_hung_up);

// Judged as a request is about to be carried out, since it may have waited (in the socket while
// the holder could not run, or held until a turn's leftovers are gone): true, after logging
// "<label> op <op> dropped: its asker hung up", when it does not stand because viewer `number`
// has gone, is departing or hung up. Only a request that asked to be confirmed pays for the look.
bool drop_if_asker_gave_up(HolderState& state, std::uint32_t number, std::string_view op,
                           const nlohmann::json& request);

}  // namespace ovix
