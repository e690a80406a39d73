#include "hold/holder/lane_requests.h"

#include <algorithm>

#include "base/json_fields.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/confirmation.h"
#include "hold/holder/lane_loop.h"
#include "hold/holder/session_status.h"
#include "hold/holder/viewers.h"
#include "hold/lanes/lane_operations.h"
#include "rude/frame.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// A request's text key: a JSON string that is not empty; anything else counts as absent.
std::optional<std::string> text_key(const Json& request, std::string_view key) {
  const std::string* text = json::text_field(request, key);
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

// The end of a request that went through: the reply fields (when the op has any, or just the
// acceptance when the asker wants to hear it) as an acceptance, the log line, and the refresh.
void accepted(HolderState& state, std::uint32_t number, std::string_view op, const Json& request,
              std::optional<Json> reply = std::nullopt) {
  if (!reply && wants_confirmation(request)) reply = Json::object();
  if (reply) {
    (*reply)["op"] = "accepted";
    (*reply)["of"] = op;
    reply_to_viewer(state, number, *reply);
  }
  holder_log(state, label_of(state, number) + " op " + std::string(op));
  refresh(state);
}

void say(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const std::optional<std::string> text = text_key(request, "text");
  if (!text) return refuse_op(state, number, "say", "say needs text");
  // A process that has ended since the last cycle is handled as ended first, so its end is
  // reported and the turn goes to a new process rather than to a closed pipe; a `say` held
  // until then goes before this one.
  lane_after_cycle(state, session);
  serve_held_say(state, session);
  if (session.lane.leftovers) {
    // The next turn waits until what the last one left running is gone; its asker hears then.
    if (session.held_say) return refuse_op(state, number, "say", "a turn is still running");
    session.held_say = HeldRequest{number, request};
    holder_log(state, label_of(state, number) + " op say waits for what the last turn left running");
    return;
  }
  Result<std::vector<std::string>> sent = lane_send_turn(session.lane, *text, session.world);
  if (!sent.ok()) return refuse_op(state, number, "say", sent.error().message);
  lane_send_lines(state, *sent, false);
  accepted(state, number, "say", request);
}

void answer(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const std::optional<std::string> id = text_key(request, "id");
  const std::optional<std::string> reply = text_key(request, "answer");
  if (json::field_is(request, "via", "cli") && !state.options.cli_answers) {
    return refuse_op(state, number, "answer",
                     "CLI answers are not allowed for this session (created without "
                     "--allow-cli-answers)");
  }
  if (!id || !reply) return refuse_op(state, number, "answer", "answer needs id and answer");
  Result<void> answered = lane_answer_prompt(session.lane, *id, *reply, request);
  if (!answered.ok()) return refuse_op(state, number, "answer", answered.error().message);
  accepted(state, number, "answer", request);
}

void interrupt(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  Result<void> interrupted = lane_interrupt(session.lane);
  if (!interrupted.ok()) return refuse_op(state, number, "interrupt", interrupted.error().message);
  accepted(state, number, "interrupt", request);
}

void set_mode(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const std::string mode = text_key(request, "mode").value_or("");
  if (!role_gate(state, number, "set_mode", set_mode_role(mode))) return;
  Result<void> set = lane_set_mode(session.lane, mode);
  if (!set.ok()) return refuse_op(state, number, "set_mode", set.error().message);
  state.mode = mode;
  accepted(state, number, "set_mode", request);
}

void set_model(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const std::string model = text_key(request, "model").value_or("");
  const std::optional<std::string> provider = text_key(request, "provider");
  Result<Json> reply = lane_set_model(session.lane, model, provider, session.world);
  if (!reply.ok()) return refuse_op(state, number, "set_model", reply.error().message);
  const std::string* chosen = json::text_field(*reply, "model");
  state.options.model = chosen ? *chosen : model;
  const std::string* chosen_provider = json::text_field(*reply, "provider");
  state.options.provider =
      chosen_provider ? std::optional<std::string>(*chosen_provider) : std::nullopt;
  accepted(state, number, "set_model", request, std::move(*reply));
}

void set_effort(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const std::string effort = text_key(request, "effort").value_or("");
  Result<Json> reply = lane_set_effort(session.lane, effort, session.world);
  if (!reply.ok()) return refuse_op(state, number, "set_effort", reply.error().message);
  state.options.effort = effort;
  accepted(state, number, "set_effort", request, std::move(*reply));
}

void models(HolderState& state, LaneSession& session, std::uint32_t number, const Json&) {
  Result<ModelList> list = lane_models_reply(session.lane, session.world);
  if (!list.ok()) return refuse_op(state, number, "models", list.error().message);
  Json doc = models_list_doc(*list);
  doc["op"] = "models";
  reply_to_viewer(state, number, doc);
}

// The kept events after `since` go to the asker from the lane's ring as its socket takes them.
// Kept events it is still being sent (its replay on connecting) skip ahead to `since` as well,
// so what it asked for is never queued behind older ones; what it was already sent of them is
// not sent again. Its confirmation, when asked for, is sent once they all went out: it tells the
// asker the replay is whole.
void replay(HolderState& state, LaneSession& session, std::uint32_t number, const Json& request) {
  const Json* since_value = json::field(request, "since");
  const std::uint64_t since =
      since_value && since_value->is_number_unsigned() ? since_value->get<std::uint64_t>() : 0;
  if (Viewer* viewer = state.find_viewer(number)) {
    const std::uint64_t from = since == UINT64_MAX ? since : since + 1;
    viewer->replay_from = std::max(from, viewer->replay_from.value_or(0));
    if (wants_confirmation(request)) ++viewer->replay_confirms;
  }
  accepted(state, number, "replay", Json::object());
  lane_feed_viewer(state, session, number);
}

using LaneHandler = void (*)(HolderState&, LaneSession&, std::uint32_t, const Json&);

constexpr struct {
  std::string_view op;
  LaneHandler handler;
} kLaneOps[] = {
    {"say", say},
    {"answer", answer},
    {"interrupt", interrupt},
    {"set_mode", set_mode},
    {"set_model", set_model},
    {"set_effort", set_effort},
    {"models", models},
    {"replay", replay},
};

}  // namespace

void serve_held_say(HolderState& state, LaneSession& session) {
  if (!session.held_say || session.lane.leftovers) return;
  const HeldRequest held = std::move(*session.held_say);
  session.held_say.reset();
  // An asker that waited to hear back and hung up meanwhile has given up on the turn.
  if (drop_if_asker_gave_up(state, held.viewer, "say", held.request)) return;
  say(state, session, held.viewer, held.request);
}

Role set_mode_role(std::string_view mode) {
  return mode == "default" || mode == "plan" ? Role::driver : Role::answerer;
}

void handle_lane_op(HolderState& state, std::uint32_t number, std::string_view op,
                    const Json& request) {
  LaneSession* session = lane_of(state);
  if (!session) return refuse_op(state, number, op, "this session has no agent lane");
  for (const auto& entry : kLaneOps) {
    if (entry.op == op) return entry.handler(state, *session, number, request);
  }
  refuse_op(state, number, op, "unknown op");
}

}  // namespace ovix
