// Frames from the holder to its viewers, without ever blocking the loop on one of them.
//
// Viewer sockets are non-blocking. A frame for a viewer is sent at once as far as the socket
// takes it; the rest waits in the viewer's OutputQueue, and the loop asks to be woken when the
// socket is writable again. A viewer whose queue has made no progress for kViewerStallLimit is
// dropped, with the reason of what was waiting ("write failed", "reply failed", ...), so a viewer
// that stops reading costs the others nothing and is gone after two seconds.
//
// Back-pressure: while any viewer's queue holds more than kViewerHighWater bytes the loop stops
// reading the pseudo-terminal, and stops reading that viewer's own requests, so a slow viewer
// slows the session (as a blocking write would) instead of growing without bound, and a stuck
// one stalls output for at most its two seconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hold/holder_state.h"

namespace ovix {

inline constexpr std::chrono::seconds kViewerStallLimit{2};
inline constexpr std::size_t kViewerHighWater = 4u << 20;

// Sends the frame of `kind` around `payload` to every viewer, in list order; 'o' and 'e' frames
// skip viewers whose output is held back (owner-only sessions). An 'e' frame is first appended
// to the session's event log, when it keeps one. Viewers whose socket fails are dropped
// ("write failed") once every viewer has been tried.
void broadcast_frame(HolderState& state, std::uint8_t kind, std::string_view payload);

// Sends an already encoded frame to every viewer, `output` saying whether held viewers are
// skipped; the failing ones are dropped ("write failed") after all were tried.
void send_frame_to_all(HolderState& state, std::string_view frame, bool output);

// Queues the frame of `kind` around `payload` for one viewer and sends what its socket takes now.
// False when the socket failed: the caller drops the viewer with drop_reason(purpose).
bool send_to_viewer(Viewer& viewer, std::uint8_t kind, std::string_view payload,
                    WritePurpose purpose, Monotonic::time_point now);

// The same for bytes that are already a whole frame (or several).
bool send_bytes_to_viewer(Viewer& viewer, std::string_view bytes, WritePurpose purpose,
                          Monotonic::time_point now);

// Sends what is queued for the viewer as far as its socket takes it. False when the socket
// failed: the caller drops the viewer with the reason of the queue's head (queue_head_reason).
bool flush_viewer(Viewer& viewer, Monotonic::time_point now);

// The drop reason of the bytes at the head of a viewer's queue.
std::string_view queue_head_reason(const Viewer& viewer);

// True when the viewer has waited bytes and its socket has taken none for kViewerStallLimit.
bool viewer_stalled(const Viewer& viewer, Monotonic::time_point now);

// When the viewer's queue will count as stalled, if it holds anything.
std::optional<Monotonic::time_point> stall_deadline(const Viewer& viewer);

bool over_high_water(const Viewer& viewer);
bool any_viewer_over_high_water(const HolderState& state);

}  // namespace ovix
