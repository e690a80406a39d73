// The session behind one face: the loop and the requests speak to whichever kind of session the
// holder runs (terminal_loop.h or lane_loop.h) through these calls, and never look inside it.
// Each call goes to the kind's own function of the same job.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace ovix {

struct HolderState;

// Appends the descriptors the session wants watched this cycle.
void session_watch(const HolderState& state, std::vector<pollfd>& fds);

// Hands the session the readiness of one of its entries.
void session_ready(HolderState& state, const pollfd& entry, std::span<char> buffer);

// The session's part of the end of every cycle (an ended process, deadlines, expiries); in a
// lane, then the `say` held until what the last turn left running is gone.
void session_after_cycle(HolderState& state);

// A child the holder reaped with `status` (child_exits.h): the session takes the end of its own
// (the terminal's program, the lane's tool); any other child is none of its business.
void session_child_ended(HolderState& state, pid_t pid, int status);

// Whether ended children must stay unreaped for now: during a terminal kill's grace the program
// is reaped only after its group got SIGKILL.
bool session_holds_reaping(const HolderState& state);

// When the loop must wake for the session at the latest, if ever.
std::optional<Monotonic::time_point> session_deadline(const HolderState& state);

// Input typed by a viewer that passed the role gate.
void session_input(HolderState& state, std::string_view bytes);

// A permitted kill; the session ends the holder through holder_shutdown (shutdown.h), now or after
// a grace.
void session_kill(HolderState& state);

// Sends viewer `number` what the session still owes it (a lane's kept events) as far as its
// socket takes them; called when the viewer's socket may take more. The viewer departs when
// its socket fails.
void session_feed_viewer(HolderState& state, std::uint32_t number);

// Whether the session's program has ended for good (a terminal session whose program was reaped).
// Such a holder shuts down once its socket file is removed.
bool session_ended(const HolderState& state);

}  // namespace ovix
