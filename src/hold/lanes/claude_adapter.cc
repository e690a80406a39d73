/*
 * Turns the JSON lines printed by `claude` into lane events and derives from them whether the lane
 * is working, waiting or idle. A line is parsed, passed through adapter_line_read, and handed by
 * its "type" to one handler, which emits events into an AdapterLine that finish turns into the
 * result. The handlers depend on one another through members: a tool call seen in one line names
 * the result in a later one, and open prompts decide the state after a tool result or a finished
 * turn. Lines must therefore be decoded in the order they were printed.
 */
#include "hold/lanes/claude_adapter.h"

#include <utility>

#include "base/json_strict.h"

namespace ovix {

using Json = nlohmann::json;
using namespace agent;

ClaudeAdapter::ClaudeAdapter(WallClock clock) : AdapterCore(Vendor::Claude, {}, std::move(clock)) {}

std::vector<LaneEvent> ClaudeAdapter::decode_line(std::string_view line) {
  std::optional<Json> value = json::parse_last_wins(line);
  return decode_value(line, value);
}

std::vector<LaneEvent> claude_decode_line(ClaudeAdapter& adapter, std::string_view line) {
  return adapter.decode_line(line);
}

std::vector<LaneEvent> ClaudeAdapter::decode_value(std::string_view text,
                                                   std::optional<Json>& value) {
  // The lines below dereference `value`, so they rely on a true result here meaning that it holds
  // a JSON value.
  if (!adapter_line_read(text, value, dropped_)) return {};
  AdapterLine line;
  // The time goes into `line` before decode runs, because emit is handed `line` for each event
  // made there.
  if (const std::string* ts = text_if(field(*value, "timestamp"))) line.ts = *ts;
  decode(*value, line);
  return finish(line);
}

void ClaudeAdapter::decode(Json& obj, AdapterLine& line) {
  // The session id comes first, so every event of the line carries the new one.
  if (const std::string* sid = text_if(field(obj, "session_id")); sid && !sid->empty()) {
    session_id_ = *sid;
  }
  const std::string& type = text_of(field(obj, "type"));
  if (type == "stream_event") return stream_event(obj, line);
  if (type == "assistant") return assistant(obj, line);
  if (type == "user") return user(obj, line);
  if (type == "system") return system(obj, line);
  if (type == "control_request") return control_request(obj, line);
  if (type == "control_response") return control_response(obj);
  if (type == "rate_limit_event") return rate_limit(obj, line);
  // The key test comes last, so it only catches lines whose type matched none of the above: a line
  // with "duration_api_ms" and no "type" still ends the turn.
  if (type == "result" || has_key(obj, "duration_api_ms")) return result(obj, line);
}

void ClaudeAdapter::stream_event(const Json& obj, AdapterLine& line) {
  const Json& event = field(obj, "event");
  if (text_of(field(event, "type")) != "content_block_delta") return;
  // Set before the kind of delta is looked at, so even a delta that is neither text nor thinking
  // stops assistant() from emitting text and thinking from complete messages.
  saw_partial_ = true;
  const Json& delta = field(event, "delta");
  const std::string& kind = text_of(field(delta, "type"));
  if (kind == "text_delta") {
    state_ = LaneState::Working;
    emit(line, AssistantText{text_of(field(delta, "text"))});
  } else if (kind == "thinking_delta") {
    state_ = LaneState::Working;
    emit(line, AssistantThinking{text_of(field(delta, "thinking"))});
  }
}

// The message and its content are taken out of `obj` so that a tool's input, which can be large,
// can be moved into its event. A message that names no model leaves the known model in place.
void ClaudeAdapter::assistant(Json& obj, AdapterLine& line) {
  Json message = take_field(obj, "message");
  if (const std::string* model = text_if(field(message, "model"))) model_ = *model;
  Json content = take_field(message, "content");
  if (!content.is_array()) return;
  for (Json& block : content) {
    const std::string& type = text_of(field(block, "type"));
    if (type == "thinking" && !saw_partial_) {
      state_ = LaneState::Working;
      emit(line, AssistantThinking{text_of(field(block, "thinking"))});
    } else if (type == "text" && !saw_partial_) {
      state_ = LaneState::Working;
      emit(line, AssistantText{text_of(field(block, "text"))});
    } else if (type == "tool_use") {
      // tool_names_ goes along so that user() can later find the tool's name from the call id, as
      // a tool result carries only the id.
      propose_call(line, tool_names_, text_of(field(block, "id")), text_of(field(block, "name")),
                   take_field(block, "input"));
    }
  }
}

namespace {

bool interrupted_note(const std::string& text) { return text.starts_with("[Request interrupted"); }

}  // namespace

// Content is either one string or an array of blocks; anything else makes no event. Local command
// output and interruption notes are still emitted as user messages, but do not set the state to
// working, because they do not ask the tool for a new turn.
void ClaudeAdapter::user(const Json& obj, AdapterLine& line) {
  const Json& content = at(obj, {"message", "content"});
  if (const std::string* text = text_if(content)) {
    if (!text->starts_with("<local-command-") && !interrupted_note(*text)) {
      state_ = LaneState::Working;
    }
    emit(line, UserMessage{*text});
    return;
  }
  if (!content.is_array()) return;
  for (const Json& block : content) {
    const std::string& type = text_of(field(block, "type"));
    if (type == "tool_result") {
      const std::string& id = text_of(field(block, "tool_use_id"));
      const auto name = tool_names_.find(id);
      const Json& output = field(block, "content");
      std::string text = output.is_array() ? joined_text_parts(output) : text_of(output);
      // A result means the call is no longer waiting for permission, so its prompts go before
      // pending_ is tested. With prompts open for calls A and B, a result for A leaves the lane
      // waiting, and the result for B sets it working. A state other than waiting is left alone.
      forget_prompts_for_call(pending_, id);
      if (pending_.empty() && state_ == LaneState::Waiting) state_ = LaneState::Working;
      emit(line, tool_result_event(id, name == tool_names_.end() ? std::string() : name->second,
                                   std::move(text), flag_of(field(block, "is_error"))));
    } else if (type == "text") {
      const Json& text = field(block, "text");
      if (!(text.is_string() && interrupted_note(text_of(text)))) state_ = LaneState::Working;
      emit(line, UserMessage{text_of(text)});
    }
  }
}

void ClaudeAdapter::system(const Json& obj, AdapterLine& line) {
  const std::string& subtype = text_of(field(obj, "subtype"));
  if (subtype == "init") {
    // Unlike assistant(), this replaces the model whether or not the line names one.
    model_ = text_of(field(obj, "model"));
    SessionStart start;
    start.cwd = text_of(field(obj, "cwd"));
    emit(line, std::move(start));
  } else if (subtype == "permission_denied") {
    const std::string& id = text_of(field(obj, "tool_use_id"));
    forget_prompts_for_call(pending_, id);
    emit(line, ToolCallDenied{id, text_of(field(obj, "message"))});
  }
}

// Opens a prompt when the tool asks to use another tool; control requests of other subtypes are
// ignored. The prompt is closed later by its request id in control_response, or by its call id
// when a result or a denial arrives, which is why pending_ maps one to the other.
void ClaudeAdapter::control_request(const Json& obj, AdapterLine& line) {
  const Json& request = field(obj, "request");
  if (text_of(field(request, "subtype")) != "can_use_tool") return;
  const std::string& request_id = text_of(field(obj, "request_id"));
  const std::string& call_id = text_of(field(request, "tool_use_id"));
  const std::string& tool_name = text_of(field(request, "tool_name"));

  PendingPrompt prompt;
  prompt.request_id = request_id;
  prompt.answers = {"allow", "deny"};
  if (tool_name == "AskUserQuestion") {
    // A question: its options are the labels of the first question's options, and the whole
    // input travels as the suggestions, since the answer is written back into it.
    prompt.kind = PromptKind::Question;
    prompt.suggestions = field(request, "input");
    const Json& questions = field(prompt.suggestions, "questions");
    if (questions.is_array() && !questions.empty()) {
      const Json& options = field(questions.front(), "options");
      if (options.is_array()) {
        for (const Json& option : options) {
          if (const std::string* label = text_if(field(option, "label"))) {
            prompt.options.push_back(*label);
          }
        }
      }
    }
  } else {
    prompt.kind = PromptKind::Permission;
    prompt.suggestions = field(request, "permission_suggestions");
  }
  // The pattern is the first suggestion as JSON text, or the tool name when there is no non-empty
  // array: a request for "Bash" without suggestions gives "Bash". It is built as its own string
  // before `prompt`, which owns the suggestions, is moved into emit.
  const Json& suggestions = prompt.suggestions;
  std::string pattern = suggestions.is_array() && !suggestions.empty()
                            ? compact_json(suggestions.front())
                            : tool_name;

  text_map_put(pending_, request_id, call_id);
  state_ = LaneState::Waiting;
  emit(line, PermissionPrompt{call_id, std::move(pattern)}, std::move(prompt));
}

void ClaudeAdapter::control_response(const Json& obj) {
  // Only the id of an open prompt changes the state. A reply to another request, such as a change
  // of model, matches nothing in pending_ and has no effect.
  if (pending_.erase(text_of(at(obj, {"response", "request_id"}))) > 0) {
    state_ = LaneState::Working;
  }
}

void ClaudeAdapter::rate_limit(const Json& obj, AdapterLine& line) {
  const Json& status = at(obj, {"rate_limit_info", "status"});
  if (text_of(status) == "allowed") return;
  // The last field separates a warning from the rest: "allowed_warning" gives false, and a status
  // such as "rejected" gives true.
  emit(line, SpendNotice{0.0, std::nullopt, text_of(status) != "allowed_warning"});
}

void ClaudeAdapter::result(const Json& obj, AdapterLine& line) {
  TurnComplete done;
  done.usage = read_usage_as(field(obj, "usage"), UsageNames::claude);

  const Json& stop_reason = field(obj, "stop_reason");
  // The abort test comes first, so a turn with an aborted terminal reason counts as cancelled even
  // when it is also flagged as an error. An error flag beside a stated stop reason does not make
  // an error here; the stated reason decides.
  if (text_of(field(obj, "terminal_reason")).starts_with("aborted")) {
    done.stop = StopReason::Cancelled;
  } else if (flag_of(field(obj, "is_error")) && stop_reason.is_null()) {
    done.stop = StopReason::Error;  // a missing reason reads as null too
  } else {
    done.stop = stop_from_reason(stop_reason);
  }

  done.cost_usd = amount_of(field(obj, "total_cost_usd"));
  if (done.cost_usd) done.cost_basis = "vendor_reported";

  // The context window of the current model; a report of one model under another name is taken
  // as this model's.
  const Json& model_usage = field(obj, "modelUsage");
  const Json* entry = &field(model_usage, model_);
  // With model_ "a" and a report holding only "b", the window of "b" is used. With "b" and "c" the
  // choice would be a guess, so no window is set. A window of 0 counts as unknown.
  if (!has_key(model_usage, model_) && model_usage.is_object() && model_usage.size() == 1) {
    entry = &model_usage.begin().value();
  }
  if (const std::uint64_t window = count_of(field(*entry, "contextWindow")); window > 0) {
    done.context_window = window;
  }

  // The end of a turn does not close prompts, so the lane stays waiting while one is open.
  state_ = pending_.empty() ? LaneState::Idle : LaneState::Waiting;
  done.model = model_;
  done.provider = "anthropic";
  done.auth = "subscription";
  emit(line, std::move(done));
}

}  // namespace ovix
