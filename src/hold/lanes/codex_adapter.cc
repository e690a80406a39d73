/*
 * Turns each output line into lane events while tracking the lane's state, its open tool items and
 * its open approvals. decode_value sends a line to exec_line or rpc_line; rpc_line passes it on as
 * a response, an approval or a notification, and finish turns what they gathered into the returned
 * events. A started tool item stays in tool_calls_ until its completion takes it out, gathering
 * output between. Open approvals in pending_ hold the lane in Waiting, so the steps that would set
 * it to Idle look there first.
 */
#include "hold/lanes/codex_adapter.h"

#include <utility>

#include "base/json_strict.h"

namespace ovix {

using Json = nlohmann::json;
using namespace agent;

CodexAdapter::CodexAdapter(std::string cwd, WallClock clock)
    : AdapterCore(Vendor::Codex, {}, std::move(clock)), cwd_(std::move(cwd)) {}

std::vector<LaneEvent> CodexAdapter::decode_line(std::string_view line) {
  std::optional<Json> value = json::parse_last_wins(line);
  return decode_value(line, value);
}

// Division truncates toward zero, so a negative remainder borrows one second: -1 gives 0 s and -1
// ms, then -1 s and 999 ms, which is 1969-12-31T23:59:59.999Z.
std::optional<std::string> stamp_from_millis(const Json& ms) {
  const std::optional<std::int64_t> n = signed_of(ms);
  if (!n) return std::nullopt;
  std::int64_t seconds = *n / 1000;
  std::int64_t millis = *n % 1000;
  if (millis < 0) {
    seconds -= 1;
    millis += 1000;
  }
  return iso_millis(seconds, static_cast<std::uint32_t>(millis));
}

std::vector<LaneEvent> codex_decode_line(CodexAdapter& adapter, std::string_view line) {
  return adapter.decode_line(line);
}

std::vector<LaneEvent> CodexAdapter::decode_value(std::string_view text,
                                                  std::optional<Json>& value) {
  if (!adapter_line_read(text, value, dropped_)) return {};
  AdapterLine line;
  const std::string* type = text_if(field(*value, "type"));
  if (type != nullptr && type->find('.') != std::string::npos) {
    exec_line(*value, *type, line);
  } else {
    rpc_line(*value, line);
  }
  return finish(line);
}

// ---------------------------------------------------------------------------------------------
// The non-interactive line format; its events are always stamped now.

void CodexAdapter::exec_line(Json& obj, const std::string& type, AdapterLine& line) {
  if (type == "thread.started") {
    if (const std::string* id = text_if(field(obj, "thread_id"))) session_id_ = *id;
    session_start(line);
  } else if (type == "turn.started") {
    state_ = LaneState::Working;
  } else if (type == "turn.completed") {
    // Without "usage" the figures of an earlier turn stay, and turn_end reports those.
    if (has_key(obj, "usage")) {
      last_usage_ = read_usage_as(field(obj, "usage"), UsageNames::codex_exec);
    }
    turn_end(StopReason::EndTurn, line);
  } else if (type == "turn.failed") {
    const std::string* message = text_if(at(obj, {"error", "message"}));
    // A failed turn makes two events in this order: the error with its text, then the turn's end
    // with an error stop.
    emit(line, Error{message ? *message : "turn failed"});
    turn_end(StopReason::Error, line);
  } else if (type == "item.completed") {
    // The item is taken out of the line so that a tool item can move whole into its call event.
    Json item = take_field(obj, "item");
    const std::string kind = text_of(field(item, "type"));
    if (kind == "agent_message") {
      state_ = LaneState::Working;
      emit(line, AssistantText{text_of(field(item, "text"))});
    } else if (kind == "reasoning") {
      emit(line, AssistantThinking{text_of(field(item, "text"))});
    } else if (kind == "error") {
      emit(line, Error{text_of(field(item, "message"))});
    } else if (kind == "command_execution" || kind == "file_change" || kind == "mcp_tool_call") {
      // A completed item is both the call and its result; only commands are known to be shell.
      const ToolRisk tier = kind == "command_execution" ? ToolRisk::Shell : tool_risk("fileChange");
      // The id, output and exit code are read here because proposed_call takes the item away. Call
      // and result leave together, so this format never uses tool_calls_.
      const std::string id = text_of(field(item, "id"));
      std::string output = text_of(field(item, "aggregated_output"));
      const bool failed = nonzero_integer(field(item, "exit_code"));
      emit(line, proposed_call(id, kind, std::move(item), tier));
      emit(line, tool_result_event(id, kind, std::move(output), failed));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// JSON-RPC

void CodexAdapter::rpc_line(Json& obj, AdapterLine& line) {
  if (!obj.is_object()) return;
  // Set before any branch runs, so that the events of this line can carry the tool's own time.
  line.ts = stamp_from_millis(field(obj, "emittedAtMs"));
  if (!has_key(obj, "method")) return response(obj, line);
  const std::string* method = text_if(field(obj, "method"));
  // A "method" that is not a string makes the line neither a response nor a notification; it
  // yields no event.
  if (method == nullptr) return;
  // Only "params" leaves the object; approval still reads "id" from it afterwards.
  Json params = take_field(obj, "params");
  // 16 is the length of "/requestApproval". The test is on the ending, so approvals for commands,
  // file changes and other items all take this path.
  if (method->size() >= 16 && method->ends_with("/requestApproval")) {
    return approval(obj, *method, params, line);
  }
  notification(*method, params, line);
}

namespace {

// A missing or non-text status counts as a normal end of turn, while a word not listed here
// becomes the general Stop.
StopReason stop_from_status(const Json& status) {
  const std::string* text = text_if(status);
  if (text == nullptr || *text == "completed") return StopReason::EndTurn;
  if (*text == "cancelled" || *text == "interrupted") return StopReason::Cancelled;
  if (*text == "error" || *text == "failed") return StopReason::Error;
  return StopReason::Stop;
}

// Content comes either as an array of parts, which are joined, or as plain text.
std::string message_text(const Json& content) {
  if (content.is_array()) return joined_text_parts(content);
  return text_of(content);
}

}  // namespace

void CodexAdapter::notification(const std::string& method, Json& params, AdapterLine& line) {
  if (method == "turn/started") {
    state_ = LaneState::Working;
  } else if (method == "item/started") {
    item_started(take_field(params, "item"), line);
  } else if (method == "item/completed") {
    item_completed(field(params, "item"), line);
  } else if (method == "turn/completed") {
    const Json& turn = field(params, "turn");
    // The error goes out before the turn's end, the same order as for "turn.failed" in the other
    // format.
    if (const std::string* message = text_if(at(turn, {"error", "message"}))) {
      emit(line, Error{*message});
    }
    turn_end(stop_from_status(field(turn, "status")), line);
  } else if (method == "thread/started") {
    thread_fields(field(params, "thread"));
    session_start(line);
  } else if (method == "thread/status/changed") {
    const std::string& status = text_of(at(params, {"status", "type"}));
    // While an approval is open the thread's own status is ignored, so an "active" or "idle"
    // notice cannot hide that the lane waits for an answer. Other status words change nothing.
    if (pending_.empty() && status == "active") state_ = LaneState::Working;
    if (pending_.empty() && status == "idle") state_ = LaneState::Idle;
  } else if (method == "item/agentMessage/delta") {
    // The flag belongs to the adapter, not to one message: from the first delta on, item_completed
    // makes no event for an agent message.
    saw_deltas_ = true;
    state_ = LaneState::Working;
    emit(line, AssistantText{take_text(params, "delta")});
  } else if (method == "item/reasoning/textDelta" || method == "item/reasoning/summaryTextDelta") {
    state_ = LaneState::Working;
    emit(line, AssistantThinking{take_text(params, "delta")});
  } else if (method == "thread/tokenUsage/updated") {
    // Quiet keeps the line from being counted as dropped although it makes no event. The figures
    // are held in last_usage_ until turn_end reports them.
    line.quiet = true;
    const Json& usage = field(params, "tokenUsage");
    if (has_key(usage, "last")) {
      last_usage_ = read_usage_as(field(usage, "last"), UsageNames::codex_rpc);
    }
  } else if (method == "item/commandExecution/outputDelta" ||
             method == "item/fileChange/outputDelta") {
    line.quiet = true;
    const std::string* id = text_if(field(params, "itemId"));
    const std::string* delta = text_if(field(params, "delta"));
    if (id != nullptr && delta != nullptr) {
      // Output counts only for an item that was started and is not yet completed; a delta for
      // another id is ignored.
      if (auto it = tool_calls_.find(*id); it != tool_calls_.end()) it->second.output += *delta;
    }
  } else if (method == "mcpServer/startupStatus/updated") {
    // Only a failed start is reported, with the first line of its error. With neither name nor
    // error the text is "mcp server mcp: failed to start".
    if (text_of(field(params, "status")) == "failed") {
      const std::string* name = text_if(field(params, "name"));
      const std::string* error = text_if(field(params, "error"));
      std::string message = "mcp server ";
      message += name ? *name : "mcp";
      message += ": ";
      message += first_line(error ? *error : "failed to start");
      emit(line, Error{std::move(message)});
    }
  }
}

// Announces a user message or a tool call. Of the other item types nothing is shown at the start;
// item_completed or the delta notifications deal with them.
void CodexAdapter::item_started(Json item, AdapterLine& line) {
  const std::string& type = text_of(field(item, "type"));
  if (type == "userMessage") {
    state_ = LaneState::Working;
    emit(line, UserMessage{message_text(field(item, "content"))});
    return;
  }
  if (type != "commandExecution" && type != "fileChange" && type != "webSearch" &&
      type != "mcpToolCall") {
    return;
  }
  // Copied, not referenced, because "id" is erased from the arguments below while the event still
  // needs it.
  const std::string id = text_of(field(item, "id"));
  std::string name = type;
  if (type == "mcpToolCall") {
    // An MCP call is shown under its tool's own name, for instance "search", and under
    // "mcpToolCall" when no tool is given.
    if (const std::string* tool = text_if(field(item, "tool"))) name = *tool;
  }
  // The name is stored for the result event, which item_completed builds later. A second start
  // with the same id replaces the entry and begins with empty output.
  tool_calls_.insert_or_assign(id, ToolItem{name, {}});
  // The tier follows the item type, so MCP calls and web searches are "safe". It is taken before
  // the type leaves the item.
  const ToolRisk tier = tool_risk(type);
  Json args = std::move(item);
  // Id and type travel in the event's own fields, so
  // {"id":"c1","type":"commandExecution","command":"ls"} leaves {"command":"ls"} as the arguments.
  args.erase("id");
  args.erase("type");
  state_ = LaneState::Working;
  emit(line, proposed_call(id, std::move(name), std::move(args), tier));
}

void CodexAdapter::item_completed(const Json& item, AdapterLine& line) {
  const std::string& type = text_of(field(item, "type"));
  if (type == "agentMessage") {
    // After streamed deltas the whole message would show the text twice.
    if (!saw_deltas_) emit(line, AssistantText{text_of(field(item, "text"))});
    return;
  }
  // User messages were already shown when they started, and reasoning is shown from its deltas, so
  // neither is repeated here.
  if (type == "reasoning" || type == "userMessage") return;
  const std::string& id = text_of(field(item, "id"));
  const auto it = tool_calls_.find(id);
  // No result is made for an item whose start was not seen. The entry is erased below, so a
  // repeated completion also ends here.
  if (it == tool_calls_.end()) return;
  ToolItem entry = std::move(it->second);
  tool_calls_.erase(it);

  const Json& given = has_key(item, "aggregatedOutput") ? field(item, "aggregatedOutput")
                                                        : field(item, "output");
  // Text in the completed item wins over the gathered deltas; they serve when the chosen field is
  // not a string.
  std::string content = given.is_string() ? given.get<std::string>() : std::move(entry.output);
  const std::string& status = text_of(field(item, "status"));
  const bool is_error =
      status == "declined" || status == "failed" || nonzero_integer(field(item, "exitCode"));

  // A completed item no longer waits for a decision, so its approvals are dropped from pending_.
  // The lane returns to Working only if it was Waiting and no other approval is open; an Idle lane
  // stays Idle.
  forget_prompts_for_call(pending_, id);
  if (pending_.empty() && state_ == LaneState::Waiting) state_ = LaneState::Working;
  emit(line, tool_result_event(id, std::move(entry.name), std::move(content), is_error,
                               count_of(field(item, "durationMs"))));
}

// Makes a permission prompt from a server request and records it as open. codex_answer_id later
// turns the request id text back into a JSON id for the reply.
void CodexAdapter::approval(const Json& obj, const std::string& method, const Json& params,
                            AdapterLine& line) {
  // The id as its JSON text without quotes around it, so "17" and 17 are the same request.
  std::string request_id = compact_json(field(obj, "id"));
  const std::size_t first = request_id.find_first_not_of('"');
  // For the id "17" with its quotes, first is 1 and the last non-quote is at 2, so two characters
  // remain. An empty string id is all quotes and becomes empty text.
  request_id = first == std::string::npos
                   ? std::string()
                   : request_id.substr(first, request_id.find_last_not_of('"') - first + 1);

  const std::string* item_id = text_if(field(params, "itemId"));
  if (item_id == nullptr) item_id = text_if(at(params, {"item", "id"}));
  // What the viewer is asked about: the command, else the stated reason, else the method name.
  const std::string* pattern = text_if(field(params, "command"));
  if (pattern == nullptr) pattern = text_if(field(params, "reason"));

  PendingPrompt prompt;
  prompt.kind = PromptKind::Permission;
  prompt.request_id = request_id;
  const Json& offered = field(params, "availableDecisions");
  if (offered.is_array()) {
    // A decision is offered as a word or as an object whose key is the word:
    // ["accept",{"acceptWithExecpolicyAmendment":{}}] gives both names. Elements of other kinds
    // are skipped.
    for (const Json& decision : offered) {
      if (decision.is_string()) {
        prompt.answers.push_back(decision.get<std::string>());
      } else if (decision.is_object() && !decision.empty()) {
        prompt.answers.push_back(decision.begin().key());  // the smallest key
      }
    }
  }
  // With no usable offer the usual decisions stand in, the policy amendment among them for
  // commands only.
  if (prompt.answers.empty()) {
    prompt.answers = {"accept", "acceptForSession"};
    if (method.find("commandExecution") != std::string::npos) {
      prompt.answers.push_back("acceptWithExecpolicyAmendment");
    }
    prompt.answers.push_back("decline");
    prompt.answers.push_back("cancel");
  }
  prompt.suggestions = params;

  const std::string call_id = item_id ? *item_id : std::string();
  // The entry keeps the lane Waiting through status notices and even the turn's end, until
  // item_completed for call_id removes it.
  text_map_put(pending_, request_id, call_id);
  state_ = LaneState::Waiting;
  emit(line, PermissionPrompt{call_id, pattern ? *pattern : method}, std::move(prompt));
}

void CodexAdapter::response(const Json& obj, AdapterLine& line) {
  const Json& result = field(obj, "result");
  // A reply that carries a thread is recognised by its content, not by its request id, and its
  // fields are read before the session start so that the start has the right folder.
  if (has_key(result, "thread")) {
    thread_fields(field(result, "thread"));
    session_start(line);
    return;
  }
  if (!has_key(obj, "error")) return;  // replies to initialize, turn/start, model/list, ...
  const std::string* message = text_if(at(obj, {"error", "message"}));
  std::string text = "codex refused request ";
  if (has_key(obj, "id")) text += compact_json(field(obj, "id"));
  text += ": ";
  text += message ? *message : "request refused";
  // A refused request leaves nothing running that is known here, so the lane goes Idle unless an
  // approval is still open.
  if (pending_.empty()) state_ = LaneState::Idle;
  emit(line, Error{std::move(text)});
}

// Fields that are missing leave the earlier values in place. The thread's own "cwd" wins;
// otherwise the first environment's is used.
void CodexAdapter::thread_fields(const Json& thread) {
  if (const std::string* id = text_if(field(thread, "id"))) session_id_ = *id;
  if (const std::string* model = text_if(field(thread, "model"))) model_ = *model;
  if (const std::string* cwd = text_if(field(thread, "cwd"))) {
    cwd_ = *cwd;
    return;
  }
  const Json& environments = field(thread, "environments");
  if (environments.is_array() && !environments.empty()) {
    if (const std::string* cwd = text_if(field(environments.front(), "cwd"))) cwd_ = *cwd;
  }
}

void CodexAdapter::session_start(AdapterLine& line) {
  // Both the thread reply and the "thread/started" notification lead here; the first one makes the
  // event and later ones do nothing.
  if (session_started_) return;
  session_started_ = true;
  SessionStart start;
  start.cwd = cwd_;
  emit(line, std::move(start));
}

void CodexAdapter::turn_end(StopReason stop, AdapterLine& line) {
  // An approval still open when the turn ends keeps the lane Waiting rather than Idle.
  state_ = pending_.empty() ? LaneState::Idle : LaneState::Waiting;
  TurnComplete done;
  done.stop = stop;
  done.usage = last_usage_;
  done.model = model_;
  done.provider = "openai";
  done.auth = "subscription";
  emit(line, std::move(done));
}

}  // namespace ovix
