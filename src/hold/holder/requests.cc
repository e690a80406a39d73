/*
 * Turns one frame from a viewer into a call on the session. A JSON request is looked up by name in
 * a constant table, passes the role check, and then runs the handler of the column that fits the
 * session, terminal or lane. Input frames skip the table and have a role check of their own. The
 * small handlers at the top give differently shaped functions one signature, so that the table can
 * point at them.
 */
#include "hold/holder/requests.h"

#include "base/json_fields.h"
#include "hold/holder/confirmation.h"
#include "hold/holder/lane_requests.h"
#include "hold/holder/marks.h"
#include "hold/holder/session.h"
#include "hold/holder/terminal_loop.h"
#include "hold/holder/viewers.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

void on_hello(HolderState& state, std::uint32_t number, const Json& request) {
  handle_hello(state, number, request);
}
void on_kill(HolderState& state, std::uint32_t number, const Json&) { kill_requested(state, number); }
void on_focus(HolderState& state, std::uint32_t number, const Json&) { take_focus(state, number); }
void on_resize(HolderState& state, std::uint32_t number, const Json& request) {
  resize_request(state, number, request);
}
// A program that has ended leaves no gate open: it is reaped first, so that its gates are gone.
void on_answer(HolderState& state, std::uint32_t number, const Json& request) {
  reap_child(state);
  gate_answer(state, number, request);
}
// A lane request in a terminal session.
void no_agent_lane(HolderState& state, std::uint32_t number, const Json& request) {
  // The name is taken from the request, so one handler serves all seven lane-only rows and each
  // refusal still names what was asked.
  refuse_op(state, number, json::text_or_empty(request, "op"), "this session has no agent lane");
}
// A lane request in a lane.
void on_lane_op(HolderState& state, std::uint32_t number, const Json& request) {
  handle_lane_op(state, number, json::text_or_empty(request, "op"), request);
}

// Columns are name, lowest role, terminal handler, lane handler. "answer" is the one row where
// both kinds of session do real work through different handlers.
constexpr RequestKind kRequests[] = {
    {"hello", std::nullopt, on_hello, on_hello},
    {"kill", Role::owner, on_kill, on_kill},
    {"focus", Role::driver, on_focus, on_focus},
    {"resize", Role::driver, on_resize, on_resize},
    {"answer", Role::answerer, on_answer, on_lane_op},
    {"say", Role::driver, no_agent_lane, on_lane_op},
    {"interrupt", Role::driver, no_agent_lane, on_lane_op},
    {"set_mode", Role::driver, no_agent_lane, on_lane_op},
    {"set_model", Role::driver, no_agent_lane, on_lane_op},
    {"set_effort", Role::driver, no_agent_lane, on_lane_op},
    {"replay", Role::viewer, no_agent_lane, on_lane_op},
    {"models", Role::viewer, no_agent_lane, on_lane_op},
};

}  // namespace

const RequestKind* find_request(std::string_view op) {
  // Names match exactly. The pointer returned leads into the constant table, so it stays valid for
  // good.
  for (const RequestKind& kind : kRequests) {
    if (kind.op == op) return &kind;
  }
  return nullptr;
}

std::optional<Role> needed_role(std::string_view op) {
  const RequestKind* kind = find_request(op);
  return kind ? kind->needs : std::optional<Role>(Role::driver);
}

void kill_requested(HolderState& state, std::uint32_t number) {
  // Logged first, because the kill may end the holder at once.
  holder_log(state, "kill requested by " + label_of(state, number));
  session_kill(state);
}

void handle_viewer_frame(HolderState& state, std::uint32_t number, const Frame& frame) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return;
  if (frame.kind == kFrameJson) {
    const std::optional<Json> value = read_json_value(frame.payload);
    // A payload that does not parse gives an empty name, which is not "hello", so it still
    // releases held output before the frame is discarded below.
    const std::string op = value ? json::text_or_empty(*value, "op") : std::string();
    // Owner-only sessions: any first frame but a hello shows a local tool.
    if (viewer->held && op != "hello") release_held_output(state, number);
    if (!value) return;
    if (drop_if_asker_gave_up(state, number, op, *value)) return;
    const RequestKind* kind = find_request(op);
    // An unknown name needs driver, so the gate comes before the test for a missing entry: a plain
    // viewer sending one is stopped at the gate, a driver's is ignored. "hello" has no role and
    // passes unchecked.
    const std::optional<Role> needs = kind ? kind->needs : std::optional<Role>(Role::driver);
    if (needs && !role_gate(state, number, op, *needs)) return;
    if (!kind) return;
    const RequestHandler handler = terminal(state) ? kind->terminal : kind->lane;
    handler(state, number, *value);
    return;
  }
  // Comes before the kind test, so even a frame of an ignored kind releases held output.
  if (viewer->held) release_held_output(state, number);
  if (frame.kind != kFrameInput) return;
  if (!role_gate(state, number, "input", kInputRole)) return;
  session_input(state, frame.payload);
}

}  // namespace ovix
