// What a viewer may ask of the holder, in one table: each request's name, the lowest role that may
// send it (the role gate, viewers.h), and what it does in a terminal session and in an agent lane.
//
//   request                                  needs     terminal session        agent lane
//   "hello"                                  -         the hello               the hello
//   "kill"                                   owner     kill                    kill
//   "focus", "resize"                        driver    the terminal size       the terminal size
//   "answer"                                 answerer  the gate answer         the lane's answer
//   "say", "interrupt", "set_mode",          driver    refused: no agent lane  the lane's request
//   "set_model", "set_effort"
//   "replay", "models"                       viewer    refused: no agent lane  the lane's request
//   any other name, the empty one included   driver    ignored                 ignored
//   input ('i' frames)                       driver    written to the program  discarded
//
// In a lane, "set_mode" to a mode that loosens approvals needs answerer (lane_requests.h).
//
// A request with "confirm": true asks to hear whether it was taken; one whose asker gave up
// waiting is dropped, never carried out (confirmation.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/holder/holder_state.h"
#include "rude/frame.h"

namespace ovix {

using RequestHandler = void (*)(HolderState& state, std::uint32_t viewer,
                                const nlohmann::json& request);

struct RequestKind {
  std::string_view op;
  std::optional<Role> needs;  // none: never checked
  RequestHandler terminal;
  RequestHandler lane;
};

// The table's entry for `op`; null for a name it does not know.
const RequestKind* find_request(std::string_view op);

// The role a request needs: the table's, driver for a name it does not know; nothing for
// "hello", which is never checked.
std::optional<Role> needed_role(std::string_view op);

// The role that input needs.
inline constexpr Role kInputRole = Role::driver;

// Handles one frame from viewer `number` (which may have been dropped already): a request ('j'),
// input ('i'); other kinds are ignored. In an owner-only session any first frame but a hello
// releases the output held back from the viewer. A request that does not stand (its asker hung
// up) is dropped and logged: "<label> op <op> dropped: its asker hung up".
void handle_viewer_frame(HolderState& state, std::uint32_t number, const Frame& frame);

// A permitted "kill" from viewer `number`: logged, then the session ends the holder (at once, or
// after a terminal's grace).
void kill_requested(HolderState& state, std::uint32_t number);

}  // namespace ovix
