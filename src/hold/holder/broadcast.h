// Frames from the holder to its viewers: to one viewer, or to every viewer in list order. Each
// frame goes through the viewer's OutputQueue (output_queue.h), so no viewer ever blocks the loop;
// a viewer whose socket fails is marked departing (mark_departing below), and nothing more goes to
// it: the loop lets it go between passes (viewers.h tells how).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/holder/holder_state.h"

namespace ovix {

// Sends the frame of `kind` around `payload` to every viewer, in list order; 'o' and 'e' frames
// skip viewers whose output is held back (owner-only sessions) and viewers that a lane's kept
// events are still on their way to (they reach those from the lane's ring, in order). An 'e' frame is first appended
// to the session's event log, when it keeps one. Viewers whose socket fails depart ("write
// failed").
void broadcast_frame(HolderState& state, std::uint8_t kind, std::string_view payload);

// Sends event lines as 'e' frames to every viewer whose output is not held back, in order, after
// appending them to the session's event log when it keeps one: the same as broadcast_frame line
// by line, in one write per viewer and as few as the log allows.
void broadcast_events(HolderState& state, const std::vector<std::string>& lines);

// Sends an already encoded frame to every viewer, `output` saying whether held viewers are
// skipped; the failing ones depart ("write failed").
void send_frame_to_all(HolderState& state, std::string_view frame, bool output);

// Queues the frame of `kind` around `payload` for one viewer and sends what its socket takes now.
// False when the socket failed, or the viewer is departing (nothing is sent then): the caller
// marks it departing with drop_reason(purpose).
bool send_to_viewer(Viewer& viewer, std::uint8_t kind, std::string_view payload,
                    WritePurpose purpose, Monotonic::time_point now);

// The same for bytes that are already a whole frame (or several).
bool send_bytes_to_viewer(Viewer& viewer, std::string_view bytes, WritePurpose purpose,
                          Monotonic::time_point now);

bool any_viewer_over_high_water(const HolderState& state);

// Sends one JSON value to one viewer as a 'j' frame; a viewer whose socket fails departs
// ("reply failed"). Does nothing when the viewer is gone or departing.
void reply_to_viewer(HolderState& state, std::uint32_t number, const nlohmann::json& value);

// Marks viewer `number` departing, to be dropped with `reason` (a text that lives as long as the
// program) once the loop lets it go; the first reason stands. Nothing more is sent to it.
void mark_departing(HolderState& state, std::uint32_t number, std::string_view reason);

}  // namespace ovix
