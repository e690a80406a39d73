/*
 * Carries a viewer from its accepted connection to its removal. A new viewer gets the status and,
 * unless it is held, the kept output; its first hello then settles its role, against which later
 * requests are gated. One viewer at a time owns the window size, and that ownership moves on when
 * its holder leaves or turns out to be a mere viewer. The functions pass viewer numbers and look
 * the viewer up afresh, since a pointer into state.viewers goes stale once the list changes.
 */
#include "hold/holder/viewers.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/utf8.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/session_status.h"
#include "rude/frame.h"

namespace ovix {
namespace {

constexpr std::size_t kActorChars = 128;

// The first viewer in the list whose role is not viewer (one without a hello counts), or nobody.
std::optional<std::uint32_t> next_resize_owner(const HolderState& state) {
  // admit_viewer appends, so the longest connected candidate wins: with 2 (role viewer), 3 (no
  // hello) and 5 (driver), the result is 3.
  for (const Viewer& viewer : state.viewers) {
    if (viewer.role != Role::viewer) return viewer.number;
  }
  return std::nullopt;
}

void take_resize(HolderState& state, std::uint32_t number) {
  state.resize_owner = number;
  holder_log(state, "viewer " + std::to_string(number) + " owns resize");
}

}  // namespace

// A read_only hello never has its "role" looked at, and an unknown role word changes nothing: both
// keep the role Hello starts with. An empty actor counts as none.
Hello parse_hello(const nlohmann::json& hello) {
  Hello out;
  const std::string* mode = json::text_field(hello, "mode");
  out.read_only = mode && *mode == "read_only";
  if (const std::string* actor = json::text_field(hello, "actor"); actor && !actor->empty()) {
    out.actor = std::string(utf8::take_chars(*actor, kActorChars));
  }
  if (!out.read_only) {
    if (const std::string* role = json::text_field(hello, "role")) {
      if (*role == "driver") out.role = Role::driver;
      if (*role == "answerer") out.role = Role::answerer;
      if (*role == "owner") out.role = Role::owner;
    }
  }
  // An agent relayed from elsewhere may watch, never act, whatever it asks for.
  if (out.role > Role::viewer && out.actor && out.actor->starts_with("agent:")) {
    out.role = Role::viewer;
    // Set only when a higher role was really taken away, so handle_hello logs no cap for an agent
    // that was a plain viewer anyway.
    out.capped = true;
  }
  return out;
}

// The number comes from a counter that only advances here, so it stays a sound handle after others
// leave. The returned reference holds only until the list next changes.
Viewer& admit_viewer(HolderState& state, int fd, Monotonic::time_point accepted_at) {
  Viewer viewer;
  viewer.number = state.next_viewer++;
  viewer.fd = fd;
  // Under owner_only the newcomer sees the status but no output until its hello proves it an
  // owner.
  viewer.held = state.options.owner_only;
  viewer.accepted_at = accepted_at;
  state.viewers.push_back(std::move(viewer));
  return state.viewers.back();
}

// The status goes first, then the replay. False means the viewer is unknown or a send failed; a
// failed one is marked departing, not erased here. A held viewer counts as greeted, its replay
// left to release_held_output.
bool greet_viewer(HolderState& state, std::uint32_t number, WritePurpose purpose) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return false;
  if (!send_bytes_to_viewer(*viewer, json_frame(session_status(state)), purpose, state.now.mono)) {
    mark_departing(state, number, drop_reason(purpose));
    return false;
  }
  return viewer->held || session_replay(state, number);
}

bool session_replay(HolderState& state, std::uint32_t number) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return false;
  if (lane_of(state)) {
    // Not sent here: a request the connection makes at once (a `replay` from where it has
    // seen) comes first. The loop sends them as the socket takes them.
    viewer->replay_from = 0;
    return true;
  }
  const TerminalSession* term = terminal(state);
  if (!term || term->scrollback.empty()) return true;
  // Sent even when the filter leaves nothing: whenever output was kept (the status then has
  // `last_output_at`) one 'o' frame follows the status, and an attach to an exited session
  // waits for it.
  if (send_to_viewer(*viewer, kFrameOutput, term->scrollback.replay(), WritePurpose::replay,
                     state.now.mono)) {
    return true;
  }
  mark_departing(state, number, drop_reason(WritePurpose::replay));
  return false;
}

// A viewer that has sent no hello has no role and passes. Otherwise roles compare by their order:
// when owner is needed, a plain viewer is refused, while one that declared read_only is ignored
// without a reply.
GateOutcome role_gate_outcome(const std::optional<Role>& role, bool read_only, Role needed) {
  if (!role || *role >= needed) return GateOutcome::pass;
  return read_only ? GateOutcome::ignore : GateOutcome::refuse;
}

bool role_gate(HolderState& state, std::uint32_t number, std::string_view op, Role needed) {
  const Viewer* viewer = state.find_viewer(number);
  if (!viewer) return false;
  switch (role_gate_outcome(viewer->role, viewer->read_only, needed)) {
    case GateOutcome::pass: return true;
    case GateOutcome::ignore: return false;
    case GateOutcome::refuse: break;
  }
  // The role is surely set here, because an empty one passes the gate.
  const std::string role(role_word(*viewer->role));
  const std::string needs(role_word(needed));
  holder_log(state, viewer_label(*viewer) + " op " + std::string(op) + " refused: role " + role +
                 " needs " + needs);
  reply_to_viewer(state, number,
                  {{"needs", needs}, {"of", op}, {"op", "refused"}, {"reason", "role"}, {"role", role}});
  return false;
}

// Only the first hello counts, so a connection cannot change its role later. The refresh comes
// last, so that the status carries the new role and actor.
void handle_hello(HolderState& state, std::uint32_t number, const nlohmann::json& request) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return;
  if (viewer->role) {
    holder_log(state, viewer_label(*viewer) + " second hello ignored");
    return;
  }
  const Hello hello = parse_hello(request);
  viewer->read_only = hello.read_only;
  viewer->role = hello.role;
  viewer->actor = hello.actor;
  if (state.options.owner_only && hello.role < Role::owner) {
    // The reply must precede the drop, which closes the descriptor.
    reply_to_viewer(state, number, owner_only_refusal());
    drop_viewer(state, number, "owner_only: below owner");
    return;
  }
  if (viewer->held) release_held_output(state, number);
  // Looked up again, as the replay just sent may have failed and affected this viewer.
  viewer = state.find_viewer(number);
  if (!viewer) return;
  if (hello.capped) holder_log(state, viewer_label(*viewer) + " agent actor capped at viewer");
  // The role is already stored, so the search cannot pick this viewer again. If nobody qualifies
  // the ownership is empty, and the next resize_request takes it.
  if (state.resize_owner == number && viewer->role == Role::viewer) {
    state.resize_owner = next_resize_owner(state);
  }
  if (viewer->read_only) {
    holder_log(state, "viewer " + std::to_string(number) + " is read-only");
  } else {
    holder_log(state, viewer_label(*viewer) + " declared");
  }
  refresh(state);
}

void take_focus(HolderState& state, std::uint32_t number) {
  if (state.resize_owner != number) take_resize(state, number);
}

std::uint64_t window_side(std::optional<std::int64_t> asked, std::uint64_t current,
                          std::uint64_t floor) {
  // Without a request the current side is kept, cut to the maximum before the cast so that a huge
  // unsigned value cannot turn negative. A request of 0 or -5 yields the floor. The floor must not
  // exceed kMaxWindowSide, or the clamp is undefined.
  std::int64_t side = asked ? *asked : static_cast<std::int64_t>(std::min(current, kMaxWindowSide));
  side = std::clamp<std::int64_t>(side, static_cast<std::int64_t>(floor),
                                  static_cast<std::int64_t>(kMaxWindowSide));
  return static_cast<std::uint64_t>(side);
}

// Does nothing for a session without a terminal. When the size really changes, the kernel tells
// the foreground programs with SIGWINCH.
void apply_window_size(const HolderState& state) {
  const TerminalSession* term = terminal(state);
  if (!term || term->pty_fd < 0) return;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(std::min(state.cols, kMaxWindowSide));
  size.ws_row = static_cast<unsigned short>(std::min(state.rows, kMaxWindowSide));
  ::ioctl(term->pty_fd, TIOCSWINSZ, &size);
}

// The first to ask takes an unowned window; requests from anyone but the owner are passed over
// silently. A missing "cols" or "rows" keeps that side, within its limits.
void resize_request(HolderState& state, std::uint32_t number, const nlohmann::json& request) {
  if (!state.resize_owner) take_resize(state, number);
  if (state.resize_owner != number) return;
  state.cols = window_side(json::int64_field(request, "cols"), state.cols, kMinCols);
  state.rows = window_side(json::int64_field(request, "rows"), state.rows, kMinRows);
  apply_window_size(state);
}

void refuse_op(HolderState& state, std::uint32_t number, std::string_view op,
               std::string_view reason) {
  holder_log(state, label_of(state, number) + " op " + std::string(op) + " refused: " + std::string(reason));
  reply_to_viewer(state, number, {{"of", op}, {"op", "refused"}, {"reason", reason}});
}

// Gives "viewer 3" before a hello, then "viewer 3 (driver)", or "viewer 3 (agent:x, viewer)" when
// an actor was named.
std::string viewer_label(const Viewer& viewer) {
  std::string label = "viewer " + std::to_string(viewer.number);
  if (!viewer.role) return label;
  const std::string_view role = role_word(*viewer.role);
  if (viewer.actor) return label + " (" + *viewer.actor + ", " + std::string(role) + ")";
  return label + " (" + std::string(role) + ")";
}

std::string first_viewer_label(const std::vector<Viewer>& viewers) {
  for (const Viewer& viewer : viewers) {
    if (viewer.number == 1) return viewer_label(viewer);
  }
  // Viewer 1 is no longer in the list, so its actor and role cannot be told.
  return "viewer 1";
}

std::string label_of(HolderState& state, std::uint32_t number) {
  if (const Viewer* viewer = state.find_viewer(number)) return viewer_label(*viewer);
  return "viewer " + std::to_string(number);
}

// An unknown number is a no-op, so dropping twice cannot close a descriptor twice.
void drop_viewer(HolderState& state, std::uint32_t number, std::string_view reason) {
  const auto it = std::find_if(state.viewers.begin(), state.viewers.end(),
                               [number](const Viewer& v) { return v.number == number; });
  if (it == state.viewers.end()) return;
  ::close(it->fd);
  state.viewers.erase(it);
  holder_log_rationed(state, "viewer " + std::to_string(number) + " gone (" + std::string(reason) + "); " +
                 std::to_string(state.viewers.size()) + " left");
  // The viewer is already erased and cannot be chosen again. Resetting first leaves the ownership
  // empty when no candidate remains.
  if (state.resize_owner == number) {
    state.resize_owner.reset();
    if (const auto next = next_resize_owner(state)) take_resize(state, *next);
  }
}

// The flag is cleared before the replay, so a second call sends nothing. The result can be
// ignored: session_replay itself marks the viewer departing on failure.
void release_held_output(HolderState& state, std::uint32_t number) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer || !viewer->held) return;
  viewer->held = false;
  session_replay(state, number);
}

}  // namespace ovix
