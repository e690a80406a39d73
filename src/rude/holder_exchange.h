// The client side of a holder's socket, `<sessions>/<id>.sock`: connecting to it, and the
// one-request exchange of the verbs (and, later, of the daemon) that talk to a holder. A client
// connects without a hello, so the holder treats it as a local tool that is not limited by role.
//
// On connecting, the holder sends every connection its status frame, the terminal output kept so
// far and, for a lane, its kept events; the exchange reads them with the rest.
//
// The sessions folder and the clock are arguments; nothing here reads the environment or ends
// the process. One exchange per connection, on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"

namespace ovix {

// How long the exchange listens once its request is written.
inline constexpr std::chrono::milliseconds kExchangeWait{600};
// How long a verb that asked for a confirmation ("confirm": true) waits for it: a holder that
// neither takes nor refuses the request within this time did not answer.
inline constexpr std::chrono::milliseconds kConfirmWait{5000};
// How long before the end of that wait a request verb hangs up its side (shuts down its
// writing) while its request is still undecided. A holder that comes to the request after the
// hang-up drops it, so a verb that reports no answer leaves nothing done; a decision the holder
// made before it is on its way, and is still read until the wait ends.
inline constexpr std::chrono::milliseconds kHangUpLead{500};

// The error words of a failed exchange, as the verbs answer them.
inline constexpr std::string_view kNoAnswer = "holder_did_not_answer";
inline constexpr std::string_view kWriteFailed = "write_failed";

// A new connection to the holder of `id` (a valid session id) in the sessions folder `dir`, or
// -1 (errno set). A path longer than a socket address holds is refused, never shortened; a
// socket whose listener runs as another user is refused too (EACCES), before a byte is sent.
int connect_holder(const std::string& dir, const std::string& id);

// What an exchange collected: the JSON objects of 'j' frames that have an `op` key (the
// holder's replies) and the JSON values of 'e' frames, each in arrival order.
struct HolderReplies {
  std::vector<nlohmann::json> replies;
  std::vector<nlohmann::json> events;
};

// The first of the replies whose `op` is "refused" (a holder refuses a request with
// {"op":"refused","reason":...}), or null.
const nlohmann::json* find_refusal(const std::vector<nlohmann::json>& replies);

// The first of the replies that accepts request `op` ({"of":<op>,"op":"accepted",...}), or null.
const nlohmann::json* find_acceptance(const std::vector<nlohmann::json>& replies, std::string_view op);

// `request` asking the holder to confirm it: with "confirm": true, the holder answers whether it
// took the request or refused it.
nlohmann::json confirmed(nlohmann::json request);

// The poll time-out of the exchange when `left` remains before its deadline: the whole
// milliseconds left, at most 200; 1 when under 2 ms remain or the deadline has just passed.
int exchange_poll_timeout(std::chrono::nanoseconds left);

using MonotonicNow = Monotonic::time_point (*)();

// Whether an exchange has what it waits for, asked with what it collected after every read and
// every wait for input that ended without one (at least every 200 ms).
using ExchangeStop = std::function<bool(const HolderReplies& got)>;

// Runs the exchange on a connected socket: writes the request (when given) as one 'j' frame,
// then reads frames until a read brings a reply (or, with `stop`, until `stop` says so), the
// holder closes the connection, or `wait` has passed since the request was written (by `now`).
// With a `hang_up_lead`, a request that asks for a confirmation and is neither taken nor refused
// that long (at most half the wait) before the end is hung up on. Fails with kWriteFailed when
// the request could not be written whole. Does not close the socket.
Result<HolderReplies> exchange(int fd, const std::optional<nlohmann::json>& request,
                               std::chrono::milliseconds wait = kExchangeWait,
                               MonotonicNow now = Monotonic::now, const ExchangeStop& stop = {},
                               std::optional<std::chrono::milliseconds> hang_up_lead = std::nullopt);

// One exchange with the holder of `id` in `dir`, for a request verb (its request, when it asks
// for a confirmation, is hung up on kHangUpLead before the end while undecided): fails with
// kNoAnswer when the holder cannot be reached, kWriteFailed when the request cannot be written.
Result<HolderReplies> holder_request(const std::string& dir, const std::string& id,
                                     const std::optional<nlohmann::json>& request,
                                     std::chrono::milliseconds wait = kExchangeWait);

}  // namespace ovix
