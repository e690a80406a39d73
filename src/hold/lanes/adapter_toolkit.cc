/*
 * Turns a line of tool output into lane events. A line is parsed once, the readers pick values out
 * of it and answer a default for a missing key or a wrong kind, and emit or propose_call appends
 * events to an AdapterLine that finish hands over. Readers that return a reference, pointer or
 * view point into their argument, so the parsed value must outlive what was read from it. The
 * session id, lane state and dropped count live in AdapterCore and carry over from line to line.
 */
#include "hold/lanes/adapter_toolkit.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/json_strict.h"
#include "base/json_writer.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

// One null shared by all misses, living as long as the process, so field can return a reference
// even when there is nothing to refer to.
const Json& null_value() {
  static const Json null;
  return null;
}

const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

std::optional<Json> read_adapter_line(std::string_view line, std::uint64_t& dropped) {
  std::optional<Json> value = json::parse_last_wins(line);
  adapter_line_read(line, value, dropped);
  return value;
}

// The test is whether the optional holds a value, not what the value is: one holding JSON null
// still counts as read.
bool adapter_line_read(std::string_view line, const std::optional<Json>& value,
                       std::uint64_t& dropped) {
  if (value) return true;
  if (!is_blank_line(line)) ++dropped;
  return false;
}

const Json& field(const Json& v, std::string_view key) {
  if (!v.is_object()) return null_value();
  const auto& members = v.get_ref<const Json::object_t&>();
  const auto it = members.find(key);
  return it == members.end() ? null_value() : it->second;
}

// After the first miss the cursor stands on the shared null, and each later key yields null again.
// For {"event": 5}, the keys "event", "delta" give null, because 5 is not an object. With no keys
// the result is the value itself.
const Json& at(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* cur = &v;
  for (std::string_view key : keys) cur = &field(*cur, key);
  return *cur;
}

bool has_key(const Json& v, std::string_view key) {
  if (!v.is_object()) return false;
  const auto& members = v.get_ref<const Json::object_t&>();
  return members.find(key) != members.end();
}

// The key stays in the object with a null value, so has_key still answers true afterwards and a
// second take returns null. Read whatever else is needed from the value before taking it.
Json take_field(Json& v, std::string_view key) {
  if (!v.is_object()) return Json();
  auto& members = v.get_ref<Json::object_t&>();
  const auto it = members.find(key);
  return it == members.end() ? Json() : std::move(it->second);
}

// A value of another kind is moved out as well and then discarded, so it cannot be read from the
// object afterwards.
std::string take_text(Json& v, std::string_view key) {
  Json value = take_field(v, key);
  return value.is_string() ? std::move(value.get_ref<std::string&>()) : std::string();
}

const std::string& text_of(const Json& v) {
  return v.is_string() ? v.get_ref<const std::string&>() : empty_text();
}

// Unlike text_of, this tells an empty string from a value that is no string.
const std::string* text_if(const Json& v) {
  return v.is_string() ? &v.get_ref<const std::string&>() : nullptr;
}

// The library keeps signed and unsigned integers as separate kinds, so both are tested. A signed
// -3 gives 0 instead of wrapping to a huge count, and 3.0 gives 0 because it is stored as a float.
std::uint64_t count_of(const Json& v) {
  if (v.type() == Json::value_t::number_unsigned) return v.get<std::uint64_t>();
  if (v.type() == Json::value_t::number_integer) {
    const auto n = v.get<std::int64_t>();
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  return 0;
}

std::optional<std::int64_t> signed_of(const Json& v) {
  if (v.type() == Json::value_t::number_integer) return v.get<std::int64_t>();
  if (v.type() == Json::value_t::number_unsigned) {
    const auto n = v.get<std::uint64_t>();
    // The comparison is made unsigned, before the cast: 9223372036854775807 passes, while
    // 9223372036854775808 gives nothing instead of turning negative.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
  }
  return std::nullopt;
}

bool nonzero_integer(const Json& v) {
  const auto n = signed_of(v);
  return n && *n != 0;
}

bool flag_of(const Json& v) { return v.is_boolean() && v.get<bool>(); }

// Integers beyond 2^53 may be rounded by the conversion to double.
std::optional<double> amount_of(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

std::string compact_json(const Json& v) {
  // Values here come from parsed JSON text, so every string is valid UTF-8 and has a text.
  return json::write(v).value_or("null");
}

std::vector<std::string> text_parts(const Json& array) {
  std::vector<std::string> parts;
  if (!array.is_array()) return parts;
  for (const Json& item : array) {
    if (const std::string* text = text_if(field(item, "text"))) parts.push_back(*text);
  }
  return parts;
}

std::string joined_text_parts(const Json& array) {
  std::string out;
  // A flag, not a test for empty output, decides on the separator, so empty parts keep their
  // place: "", "b" joins to a line feed followed by "b".
  bool first = true;
  for (const std::string& part : text_parts(array)) {
    if (!first) out.push_back('\n');
    first = false;
    out += part;
  }
  return out;
}

void text_map_put(TextMap& map, std::string key, std::string value) {
  map.insert_or_assign(std::move(key), std::move(value));
}

// The map is keyed by prompt, so finding a call's prompts walks all entries. The id must not be a
// view of a string stored in this map, since it is still compared after entries have been erased.
void forget_prompts_for_call(TextMap& map, std::string_view call_id) {
  std::erase_if(map, [call_id](const auto& entry) { return entry.second == call_id; });
}

namespace {

// The five counts' names, in the order of Usage's fields. The reasoning count of `claude` sits
// one object deeper, under `reasoning_parent`.
struct UsageKeys {
  std::string_view input, output, cache_read, cache_creation;
  std::string_view reasoning_parent, reasoning;
};

// The rows are indexed by the numeric value of UsageNames, so their order must match that enum,
// and a new name there needs its row at the same place. An empty reasoning_parent means the
// reasoning count sits beside the others.
constexpr UsageKeys kUsageKeys[] = {
    {"input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens",
     "output_tokens_details", "thinking_tokens"},
    {"inputTokens", "outputTokens", "cachedInputTokens", "cacheWriteInputTokens", "",
     "reasoningOutputTokens"},
    {"input_tokens", "output_tokens", "cached_input_tokens", "cache_write_input_tokens", "",
     "reasoning_output_tokens"},
    {"input_tokens", "output_tokens", "cache_read_input_tokens", "cache_creation_input_tokens", "",
     "reasoning_tokens"},
};

}  // namespace

Usage read_usage_as(const Json& usage, UsageNames names) {
  Usage u;
  if (!usage.is_object()) return u;
  const UsageKeys& k = kUsageKeys[static_cast<std::size_t>(names)];
  u.input_tokens = count_of(field(usage, k.input));
  u.output_tokens = count_of(field(usage, k.output));
  u.cache_read_input_tokens = count_of(field(usage, k.cache_read));
  u.cache_creation_input_tokens = count_of(field(usage, k.cache_creation));
  // For the first row, {"output_tokens_details": {"thinking_tokens": 40}} gives 40. If the parent
  // object is missing, field returns null twice and the count is 0.
  const Json& parent = k.reasoning_parent.empty() ? usage : field(usage, k.reasoning_parent);
  u.reasoning_output_tokens = count_of(field(parent, k.reasoning));
  return u;
}

StopReason stop_from_reason(const Json& reason) {
  const std::string* text = text_if(reason);
  if (text == nullptr) return StopReason::EndTurn;
  if (*text == "end_turn") return StopReason::EndTurn;
  if (*text == "max_tokens") return StopReason::MaxTokens;
  if (*text == "tool_use") return StopReason::ToolUse;
  return StopReason::Stop;
}

// The carriage return goes only when a line feed follows it: "a\r\nb" gives "a", but "a\r" alone
// comes back unchanged.
std::string_view first_line(std::string_view text) {
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::string_view line = text.substr(0, nl);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Events already added are not stamped again, so an adapter that learns a new session id from a
// line must store it before emitting that line's events.
void AdapterCore::emit(AdapterLine& line, AgentEvent event,
                       std::optional<PendingPrompt> pending) const {
  LaneEvent& e = line.events.emplace_back();
  e.record = event_base(session_id_, line.ts, std::move(event), clock_);
  e.source = vendor_;
  e.pending = std::move(pending);
}

// A repeated id replaces the stored name. No helper here moves the lane back out of Working.
void AdapterCore::propose_call(AdapterLine& line, TextMap& names, const std::string& id,
                               const std::string& name, Json args) {
  text_map_put(names, id, name);
  state_ = LaneState::Working;
  emit(line, proposed_call(id, name, std::move(args), tool_risk(name)));
}

// Call this once, as the last step for a line: the events are moved out, so a second call would
// find none and count a drop unless the line is quiet. A line that read_adapter_line already
// counted into the same counter must not come here too, or it counts twice.
std::vector<LaneEvent> AdapterCore::finish(AdapterLine& line) {
  if (line.events.empty() && !line.quiet) ++dropped_;
  return std::move(line.events);
}

agent::ToolCallProposed proposed_call(std::string id, std::string name, Json args,
                                      ToolRisk tier) {
  agent::ToolCallProposed e;
  e.call = ToolCall{std::move(id), std::move(name), std::move(args)};
  e.in_scope = true;
  e.tier = tier;
  return e;
}

agent::ToolResult tool_result_event(std::string id, std::string tool, std::string content,
                                    bool is_error, std::uint64_t duration_ms) {
  agent::ToolResult e;
  e.id = std::move(id);
  e.tool = std::move(tool);
  e.output = ToolOutput{std::move(content), is_error, std::nullopt, std::nullopt};
  e.duration_ms = duration_ms;
  return e;
}

}  // namespace ovix
