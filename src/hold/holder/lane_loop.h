// An agent lane's side of the loop: which of the tool's pipes it wants watched, what it does when
// they are ready, and what it does at the end of every cycle. session.h dispatches to these; the
// session's data is lane_session.h.
//
// The story of a lane in the loop: the tool's output is read as it comes, cut into lines, and
// each line goes to the lane's adapter (after the holder's own looks at a `codex` reply it waits
// for, or at a `sorl` turn's session); every event that comes back takes its `seq`, joins the
// lane's ring, goes to every viewer as an 'e' frame and, for `codex`, `grok` and `sorl`, into the
// event log. Input waiting for the tool goes out as its pipe takes it. At the end of every cycle
// the lane looks whether the tool's process has ended: what it printed last is read and decoded,
// the end becomes events (a cancelled turn, or the tool's last standard error line as an error),
// and the session log says "agent exited <code>". What a per-turn tool's turn left running is
// then ended (lane_end_leftovers) while the loop goes on, and a `say` that comes meanwhile is held
// until it is gone. The lane itself lives on: a later `say` starts the tool again, and viewers are
// served until a kill ends the holder.
//
// Nothing here blocks the loop on the tool: both pipes are non-blocking, output that has reached
// its end is not watched again until the process's end is handled, and the output is not read
// while a viewer is over its high-water mark (the tool then waits on its pipe, as a program in a
// terminal waits on a slow screen).
#pragma once

#include <poll.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "hold/holder/holder_state.h"

namespace ovix {

void lane_watch(const HolderState& state, const LaneSession& session, std::vector<pollfd>& fds);
void lane_ready(HolderState& state, LaneSession& session, const pollfd& entry,
                std::span<char> buffer);
// The end check, at the end of every cycle; then the ending of what a turn left running moves
// on. Once that is over, a held `say` is its caller's to serve (serve_held_say, lane_requests.h).
void lane_after_cycle(HolderState& state, LaneSession& session);
std::optional<Monotonic::time_point> lane_deadline(const LaneSession& session);
// Input frames to a lane are discarded: a lane takes what it is told through "say".
void lane_input(HolderState& state, LaneSession& session, std::string_view bytes);
// A permitted kill: the lane's tool is stopped and the holder shuts down.
void lane_kill(HolderState& state, LaneSession& session);

// Sends viewer `number` the kept event lines it is owed (its `replay_from` on, oldest first, as
// 'e' frames) while its socket takes them whole; the rest waits for the socket to take more.
// Live events skip such a viewer: they are in the ring, and reach it in order from there. Once
// the newest line has gone out, the viewer is owed nothing and is sent each confirmation of a
// `replay` it asked for: {"of":"replay","op":"accepted"}. A viewer whose socket fails departs
// ("agent replay failed").
void lane_feed_viewer(HolderState& state, const LaneSession& session, std::uint32_t number);

// Broadcasts event lines to the viewers (and the event log), in order; `count_bytes` adds them to
// the output rate.
void lane_send_lines(HolderState& state, const std::vector<std::string>& lines, bool count_bytes);

}  // namespace ovix
