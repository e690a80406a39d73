/*
 * Turns the JSON lines of a `grok` process into lane events. decode_line parses the text and hands
 * it to decode_value, which adds the session start before the first readable line's events and
 * sends the object to decode by its "type". Tool calls leave their names in a map that the closing
 * update reads and clears, and usage lines leave a report that the "end" line falls back on.
 */
#include "hold/lanes/grok_adapter.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/json_strict.h"

namespace ovix {

using Json = nlohmann::json;
using namespace agent;

GrokAdapter::GrokAdapter(std::string session_id, std::string cwd, WallClock clock)
    : AdapterCore(Vendor::Grok, std::move(session_id), std::move(clock)), cwd_(std::move(cwd)) {}

std::vector<LaneEvent> GrokAdapter::decode_line(std::string_view line) {
  std::optional<Json> value = json::parse_last_wins(line);
  return decode_value(line, value);
}

std::vector<LaneEvent> grok_decode_line(GrokAdapter& adapter, std::string_view line) {
  return adapter.decode_line(line);
}

std::vector<LaneEvent> GrokAdapter::decode_value(std::string_view text, std::optional<Json>& value) {
  // An unreadable line returns before the session start is considered, so it does not use up the
  // one start event.
  if (!adapter_line_read(text, value, dropped_)) return {};
  AdapterLine start;
  // The lane's first readable line, whatever it holds, starts the session: once per lane, under
  // the placeholder id, since only an "end" line names the tool's own.
  if (!session_started_) {
    session_started_ = true;
    state_ = LaneState::Working;
    SessionStart event;
    event.cwd = cwd_;
    emit(start, std::move(event));
  }
  AdapterLine line;
  decode(*value, line);
  std::vector<LaneEvent> events = finish(line);
  // The start event is gathered in a line of its own so that finish judges only what this line
  // produced; it then goes in front, because viewers must see the session begin before its first
  // text or tool call.
  events.insert(events.begin(), std::make_move_iterator(start.events.begin()),
                std::make_move_iterator(start.events.end()));
  return events;
}

void GrokAdapter::decode(Json& obj, AdapterLine& line) {
  const std::string& type = text_of(field(obj, "type"));
  if (type == "text") {
    state_ = LaneState::Working;
    emit(line, AssistantText{take_text(obj, "data")});
  } else if (type == "thought") {
    state_ = LaneState::Working;
    emit(line, AssistantThinking{take_text(obj, "data")});
  } else if (type == "tool_call") {
    propose_call(line, tool_names_, text_of(field(obj, "toolCallId")),
                 text_of(field(obj, "toolName")), take_field(obj, "rawInput"));
  } else if (type == "tool_call_update") {
    const std::string& status = text_of(field(obj, "status"));
    // Other statuses, such as progress reports, make no event and leave the call's name in the map
    // for the final update.
    if (status == "completed" || status == "failed") tool_update(obj, line);
  } else if (type == "usage") {
    // Read for the turn's end, shown nowhere, and not counted.
    line.quiet = true;
    last_usage_ = read_usage_as(field(obj, "usage"), UsageNames::grok);
  } else if (type == "end") {
    end(obj, line);
  }
}

void GrokAdapter::tool_update(const Json& obj, AdapterLine& line) {
  const std::string& id = text_of(field(obj, "toolCallId"));
  std::string tool;
  // Taking the name out closes the call and keeps the map from growing over the turns. An update
  // for an unknown id, or a second final one, still makes a result, with an empty tool name.
  if (auto it = tool_names_.find(id); it != tool_names_.end()) {
    tool = std::move(it->second);
    tool_names_.erase(it);
  }
  const Json& raw = field(obj, "rawOutput");
  std::string content;
  // The text under "output_for_prompt" wins even when it is empty; the content parts are joined,
  // without a separator, only when it is missing or not text.
  if (const std::string* text = text_if(field(raw, "output_for_prompt"))) {
    content = *text;
  } else if (const Json& parts = field(obj, "content"); parts.is_array()) {
    for (const Json& part : parts) {
      if (const std::string* text = text_if(at(part, {"content", "text"}))) content += *text;
    }
  }
  // A call reported as "completed" with exit_code 2 is still an error.
  const bool is_error =
      text_of(field(obj, "status")) == "failed" || nonzero_integer(field(raw, "exit_code"));
  emit(line, tool_result_event(id, std::move(tool), std::move(content), is_error));
}

namespace {

// "num_turns" when it is a non-negative integer (saturated to 32 bits), else 1.
std::uint32_t total_turns(const Json& v) {
  if (!v.is_number_integer()) return 1;
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count_of(v), std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

void GrokAdapter::end(const Json& obj, AdapterLine& line) {
  if (const std::string* id = text_if(field(obj, "sessionId"))) session_id_ = *id;
  // A "usage" key on the end line wins whatever it holds; the report remembered from an earlier
  // usage line serves only when the key is absent.
  const Usage usage = has_key(obj, "usage") ? read_usage_as(field(obj, "usage"), UsageNames::grok)
                                            : last_usage_;
  const Json& model_usage = field(obj, "modelUsage");
  // The model's name is the key, not a value. JSON objects iterate in key order here, so with
  // several models the one that sorts first is taken.
  model_ = model_usage.is_object() && !model_usage.empty() ? model_usage.begin().key()
                                                           : std::string();
  const StopReason stop = stop_from_reason(field(obj, "stopReason"));

  TurnComplete done;
  done.stop = stop;
  done.usage = usage;
  done.model = model_;
  done.provider = "xai";
  done.cost_usd = amount_of(field(obj, "total_cost_usd"));
  if (done.cost_usd) done.cost_basis = "vendor_reported";
  done.auth = "subscription";
  emit(line, std::move(done));
  emit(line, SessionEnd{stop, total_turns(field(obj, "num_turns")), usage});
  state_ = LaneState::Exited;
}

}  // namespace ovix
