// The holder's life after start-up: one loop on one thread around poll, with four kinds of
// source. Each cycle it asks for the listening socket (unless accepting is paused), for whatever
// the session wants watched (session.h: the pseudo-terminal, or a lane's pipes), for every
// viewer and for the kernel's word of ended children (child_exits.h); waits at most 250 ms, or
// until the next deadline (a viewer's held output or stalled queue, the session's kill grace, the
// end of an accept pause); reads the clock once; serves what is ready in list order (a new
// connection, the session, a viewer's requests and queue); lets the viewers found gone during
// that pass go, after serving what they had sent; reaps the children that ended; lets the
// session finish its cycle (an ended process, deadlines); drops stalled viewers; and about once
// a second refreshes the record. A viewer found gone later in the cycle makes the next pass come
// at once. It returns when the holder has shut down: on a kill from a viewer with
// the right, or, once the session's program has ended, when somebody removes the socket file.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hold/holder/holder_state.h"

namespace ovix {

inline constexpr std::chrono::milliseconds kPollTimeout{250};
// Out of descriptors (or memory for a socket), accept fails while the listening socket stays
// readable: the loop leaves the socket alone this long rather than spin.
inline constexpr std::chrono::seconds kAcceptPause{1};

// What one entry of the poll list stands for.
struct Watched {
  enum class Kind { listen, session, viewer, child_exits } kind;
  std::uint32_t viewer = 0;  // for a viewer: its number
};

// The poll list of one cycle at `now`, entry by entry beside what each stands for: the listening
// socket unless accepting is paused, the session's descriptors, every viewer (reading always, so
// that a request, a kill above all, never waits behind output; writing while bytes or a lane's
// kept events wait for it), then the signalfd of ended children.
void watch_list(const HolderState& state, Monotonic::time_point now, std::vector<pollfd>& fds,
                std::vector<Watched>& watched);

// Runs the cycles until the holder has shut down.
void holder_loop(HolderState& state);

// The output rate after one tick: half the old rate plus half the rate of this window.
double smoothed_rate(double previous, std::uint64_t bytes, double elapsed_secs);

// Accepts one connection on the listening socket, admits it as a viewer and greets it; past
// state.bounds.max_connections the connection is closed at once instead. When accept fails for
// want of descriptors or memory, accepting pauses for kAcceptPause.
void accept_viewer(HolderState& state);

// Reads what viewer `number` sent and serves its whole frames; a viewer that hung up departs
// ("closed"). A frame announcing more than state.bounds.frame_cap closes the connection
// ("closed"); so does holding the largest partial frame while those of all connections together
// pass state.bounds.partial_total.
void read_viewer(HolderState& state, std::uint32_t number, std::span<char> buffer);

// Lets every departing viewer go, in list order: what it had sent is read as far as it goes
// without waiting (bounded, so a peer still writing cannot hold the loop) and served, then it is
// dropped with its reason. Serving one may find others gone; they go too. Only the loop calls
// this, between passes. `buffer` is the loop's read buffer.
void let_departing_go(HolderState& state, std::span<char> buffer);

// Whether an accept that failed with `err` must pause accepting (the failure would repeat at
// once while the listening socket stays readable).
bool accept_failure_pauses(int err);

// When the loop must wake at the latest, from `now`: the poll time-out, or earlier for a viewer's
// held output or stalled queue, the session's deadline, or the end of an accept pause; `now`
// while a viewer is departing.
Monotonic::time_point next_wake(const HolderState& state, Monotonic::time_point now);

}  // namespace ovix
