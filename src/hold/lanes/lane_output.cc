#include "hold/lanes/lane_output.h"

#include <algorithm>
#include <array>

#include "base/json_strict.h"
#include "base/utf8.h"
#include "hold/lanes/adapter_toolkit.h"
#include "hold/lanes/codex_session.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

// Labels are the tool's own texts and go into every status frame: one is kept to this many
// characters, so a tool cannot make the status larger than a viewer accepts.
constexpr std::size_t kLabelChars = 128;
constexpr std::size_t kMaxUnknownTypes = 8;

constexpr std::string_view kClaudeQuiet[] = {
    "system/hook_started",
    "system/hook_response",
    "system/hook_progress",
    "system/status",
    "system/thinking_tokens",
    "stream_event/message_start",
    "stream_event/message_delta",
    "stream_event/message_stop",
    "stream_event/content_block_start",
    "stream_event/content_block_stop",
    "stream_event/content_block_delta/signature_delta",
    "stream_event/content_block_delta/input_json_delta",
    "control_response",
    "rate_limit_event",
    "assistant",
    "user",
};
constexpr std::string_view kCodexQuiet[] = {
    "response",
    "thread/started",
    "turn/started",
    "item/started",
    "item/completed",
    "thread/status/changed",
    "thread/tokenUsage/updated",
    "item/commandExecution/outputDelta",
    "item/fileChange/outputDelta",
    "account/updated",
    "account/rateLimits/updated",
    "remoteControl/status/changed",
    "mcpServer/startupStatus/updated",
    "serverRequest/resolved",
    "turn.started",
    "error",
    "thread/goal/cleared",
    "deprecationNotice",
};
constexpr std::string_view kGrokQuiet[] = {"available_commands", "usage", "tool_call_update"};

// Blank for the unknown count: spaces, tabs, carriage returns and line feeds only.
bool blank_for_unknown(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string agent_event_to_json(AgentLane& lane, const LaneEvent& event) {
  using namespace agent;
  const AgentEvent& e = event.record.event;
  if (event.pending) {
    lane.pending_prompts.push_back(
        {event.pending->request_id, event.pending->kind, event.pending->suggestions});
  }
  if (std::holds_alternative<SessionStart>(e) && !lane.pending_turns.empty()) {
    // `codex` turns said before the thread existed go out once each, in the order they were
    // said, now that it does. A start that names no thread keeps them for the one that will.
    const std::string& thread = adapter_session_id(lane.adapter);
    if (lane.vendor == Vendor::Codex && !thread.empty()) {
      for (const std::string& text : lane.pending_turns) codex_turn_start(lane, thread, text);
      lane.pending_turns.clear();
    }
  }
  if ((std::holds_alternative<ToolCallDenied>(e) || std::holds_alternative<ToolResult>(e) ||
       std::holds_alternative<PermissionPromptResponse>(e)) &&
      adapter_activity(lane.adapter) != static_cast<std::uint8_t>(LaneState::Waiting)) {
    lane.pending_prompts.clear();
  }

  std::optional<std::string> line = write_lane_line(event, lane.ring.next_seq());
  if (!line) {
    ++lane.unwritable;
    line.emplace();
  }
  lane.ring.push(*line);
  return std::move(*line);
}

void lane_take_output(AgentLane& lane, std::string_view bytes,
                      const std::function<void(std::string_view)>& on_line, std::size_t cap) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      if (lane.discarding_line) return;
      if (lane.output_buffer.size() + bytes.size() > cap) {
        // Past the cap the line is lost; the rest of it, up to its line feed, goes too.
        lane.output_buffer.clear();
        lane.output_buffer.shrink_to_fit();
        lane.discarding_line = true;
        lane_count_unknown(lane, kTooLongLabel);
        return;
      }
      lane.output_buffer.append(bytes);
      return;
    }
    const std::string_view piece = bytes.substr(0, nl);
    bytes.remove_prefix(nl + 1);
    if (lane.discarding_line) {
      lane.discarding_line = false;
    } else if (lane.output_buffer.size() + piece.size() > cap) {
      lane.output_buffer.clear();
      lane_count_unknown(lane, kTooLongLabel);
    } else if (lane.output_buffer.empty()) {
      on_line(piece);
    } else {
      // The buffer keeps its room for the next long line while the process runs (a tool that
      // prints one large line usually prints more); lane_take_last_line lets it go.
      lane.output_buffer.append(piece);
      on_line(lane.output_buffer);
      lane.output_buffer.clear();
    }
  }
}

std::optional<std::string> lane_take_last_line(AgentLane& lane) {
  const bool discarded = lane.discarding_line;
  lane.discarding_line = false;
  std::string rest = std::move(lane.output_buffer);
  lane.output_buffer.clear();
  if (discarded || rest.empty()) return std::nullopt;
  return rest;
}

void lane_decode_line(AgentLane& lane, std::string_view line, std::vector<std::string>& out) {
  std::optional<Json> value = json::parse_last_wins(line);
  lane_decode_line(lane, line, value, out);
}

void lane_decode_line(AgentLane& lane, std::string_view line, std::optional<Json>& value,
                      std::vector<std::string>& out) {
  const std::vector<LaneEvent> events = adapter_decode_value(lane.adapter, line, value);
  for (const LaneEvent& event : events) {
    std::string text = agent_event_to_json(lane, event);
    if (!text.empty()) out.push_back(std::move(text));
  }
  // The keys a label reads are never taken out of the value by the adapter.
  if (events.empty() && !blank_for_unknown(line)) {
    lane_count_unknown(lane, value_type_label(lane.vendor, value));
  }
}

std::string line_type_label(Vendor vendor, std::string_view line) {
  return value_type_label(vendor, json::parse_last_wins(line));
}

std::string value_type_label(Vendor vendor, const std::optional<Json>& value) {
  if (!value) return "(unparseable)";
  const Json& obj = *value;
  if (vendor == Vendor::Codex) {
    if (const std::string* method = text_if(field(obj, "method"))) return *method;
    if (const std::string* type = text_if(field(obj, "type"))) return *type;
    if (has_key(obj, "id") && has_key(obj, "result")) return "response";
    return "(no method)";
  }
  const std::string* type = text_if(field(obj, "type"));
  if (type == nullptr) return has_key(obj, "duration_api_ms") ? "result" : "(no type)";
  if (*type == "stream_event") {
    const Json& event = field(obj, "event");
    std::string label = "stream_event/" + text_of(field(event, "type"));
    if (const std::string* delta = text_if(at(event, {"delta", "type"}))) label += "/" + *delta;
    return label;
  }
  if (*type == "system") return "system/" + text_of(field(obj, "subtype"));
  return *type;
}

bool is_quiet_type(Vendor vendor, std::string_view label) {
  const auto in = [label](const auto& labels) {
    return std::find(std::begin(labels), std::end(labels), label) != std::end(labels);
  };
  switch (vendor) {
    case Vendor::Claude:
      return in(kClaudeQuiet);
    case Vendor::Codex:
      return in(kCodexQuiet);
    case Vendor::Grok:
      return in(kGrokQuiet);
    case Vendor::Sorl:
      break;
  }
  return false;
}

void lane_count_unknown(AgentLane& lane, std::string_view label) {
  if (is_quiet_type(lane.vendor, label)) return;
  ++lane.unknown;
  const std::string kept(utf8::take_chars(label, kLabelChars));
  if (lane.unknown_types.size() < kMaxUnknownTypes &&
      std::find(lane.unknown_types.begin(), lane.unknown_types.end(), kept) ==
          lane.unknown_types.end()) {
    lane.unknown_types.push_back(kept);
  }
}

}  // namespace ovix
