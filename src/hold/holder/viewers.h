// Viewers: every connection to the session's socket, from its admission to its drop. A viewer
// may say who it is in a hello (its first request); the hello gives it one of four roles, and
// each request needs a role (the role gate; which role each request needs is in requests.h). A
// connection that never says hello has no role and is limited by none: that is how the local
// client verbs connect; the listener always says hello for the people it relays.
//
// This component also owns the terminal size (which viewer's resize applies), the refusals sent
// to one viewer, the labels under which viewers appear in the session log, and the dropping of a
// viewer. Everything runs on the holder's thread, inside the loop's handling of one frame.
//
// Departures: a viewer whose socket fails while the holder writes to it, or that hung up, is
// only marked departing where that is found (inside a broadcast, a reply, another viewer's
// request; mark_departing, broadcast.h). Nothing more is sent to it. Between passes the loop
// serves what it had sent, as it would have served it, and drops it (let_departing_go,
// holder_loop.h): so a client that wrote a request and left at once still has it carried out,
// and no request is ever served from inside another.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/holder/holder_state.h"

namespace ovix {

// Owner-only sessions: a connection that has sent nothing after this long is taken for a local
// tool, and the output held back from it is released.
inline constexpr std::chrono::milliseconds kHeldOutputGrace{200};

// The largest window side a viewer may ask for; larger asks are cut to it, so the size the record
// shows is the size the programs see. No screen is this large, and full-screen programs that
// size their buffers by the window must not be handed 65535x65535.
inline constexpr std::uint64_t kMaxWindowSide = 10000;

// What a hello declares.
struct Hello {
  bool read_only = false;            // `mode` is exactly "read_only" (the role is then viewer)
  Role role = Role::viewer;          // "driver", "answerer" or "owner"; anything else: viewer
  std::optional<std::string> actor;  // the first 128 characters of a non-empty text `actor`
  bool capped = false;               // a role above viewer lowered because the actor is "agent:…"

  bool operator==(const Hello&) const = default;
};

// Reads a hello; anything that is not an object reads as an empty one. Never fails.
Hello parse_hello(const nlohmann::json& hello);

// Admits a connection as the next viewer: numbered from `next_viewer`, without a role, its output
// held back in an owner-only session, accepted at `accepted_at`. Every viewer comes in here, the
// one that the start-up's first-viewer wait kept included. Logs nothing and sends nothing.
Viewer& admit_viewer(HolderState& state, int fd, Monotonic::time_point accepted_at);

// Greets a viewer just admitted: the session's status, then, unless its output is held back,
// what the session kept for newcomers. A viewer whose socket fails departs with the reason of
// `purpose`. False when it is departing.
bool greet_viewer(HolderState& state, std::uint32_t number, WritePurpose purpose);

// Sends viewer `number` what the session kept for newcomers (the terminal's output; a lane's
// kept events follow as its socket takes them, session_feed_viewer of session.h); the viewer
// departs when that fails. False when it is departing.
bool session_replay(HolderState& state, std::uint32_t number);

enum class GateOutcome { pass, ignore, refuse };

// The role gate's decision for a viewer with `role` (none: no hello) asking what needs `needed`:
// pass; ignore silently (a read-only viewer asking above its role); or refuse with a reply.
GateOutcome role_gate_outcome(const std::optional<Role>& role, bool read_only, Role needed);

// The role gate for viewer `number`: true when the request goes on. A refusal is logged
// ("<label> op <op> refused: role <role> needs <needed>") and replied.
bool role_gate(HolderState& state, std::uint32_t number, std::string_view op, Role needed);

// A hello from viewer `number`: the first one sets its role, later ones are logged and ignored.
// In an owner-only session a hello below owner is refused and the viewer dropped.
void handle_hello(HolderState& state, std::uint32_t number, const nlohmann::json& request);

// "focus": viewer `number` takes the resize ownership.
void take_focus(HolderState& state, std::uint32_t number);

// "resize": applied when viewer `number` owns the size, or takes it when nobody does.
void resize_request(HolderState& state, std::uint32_t number, const nlohmann::json& request);

// The smallest window a viewer may ask for.
inline constexpr std::uint64_t kMinCols = 20;
inline constexpr std::uint64_t kMinRows = 5;

// The reply to a hello below owner in an owner-only session, during the first-viewer wait and
// in the loop alike.
inline const nlohmann::json& owner_only_refusal() {
  static const nlohmann::json refusal = {{"of", "attach"}, {"op", "refused"}, {"reason", "owner_only"}};
  return refusal;
}

// A window side from a request: the asked value, or `current` when none was asked; then at least
// `floor` and at most kMaxWindowSide.
std::uint64_t window_side(std::optional<std::int64_t> asked, std::uint64_t current,
                          std::uint64_t floor);

// Sets the pseudo-terminal's window size to the state's cols and rows.
void apply_window_size(const HolderState& state);

// Logs "<label> op <op> refused: <reason>" and replies {"of","op":"refused","reason"}.
void refuse_op(HolderState& state, std::uint32_t number, std::string_view op,
               std::string_view reason);

// "viewer <n>", "viewer <n> (<role>)" or "viewer <n> (<actor>, <role>)".
std::string viewer_label(const Viewer& viewer);
// The label of viewer 1, or "viewer 1" when it is gone.
std::string first_viewer_label(const std::vector<Viewer>& viewers);
// The label of viewer `number`, or "viewer <number>" when it is gone.
std::string label_of(HolderState& state, std::uint32_t number);

// Removes viewer `number`, closes its socket and logs "viewer <n> gone (<reason>); <count> left".
// Its resize ownership passes to the first remaining viewer whose role is not viewer. Does
// nothing when no viewer has the number.
void drop_viewer(HolderState& state, std::uint32_t number, std::string_view reason);

// Owner-only sessions: sends a held viewer what the session kept so far and lets live output reach
// it from now on. A viewer whose socket fails departs ("replay failed").
void release_held_output(HolderState& state, std::uint32_t number);

}  // namespace ovix
