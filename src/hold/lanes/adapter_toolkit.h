// What the output adapters of `claude`, `codex` and `grok` share: one way to read a line, one
// tolerant way to read values out of it, one way to stamp and tag an event, and the few small
// routines that more than one adapter calls (text parts, the maps of prompts and tool names,
// usage counts under each tool's names, stop words).
//
// Tool output is outside input: nothing here fails on it. A line that does not parse is counted
// as dropped (unless blank) and a value of the wrong JSON kind reads as the field's default, so
// every adapter can be written as a table of rules over these readers.
//
// Pure functions; used from the holder's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/agent_event.h"
#include "rude/agent_records.h"
#include "rude/sorl_adapter.h"

namespace ovix {

// ---------------------------------------------------------------------------------------------
// Reading a line

// True when every byte is a space, tab, line feed, form feed or carriage return (an empty line
// included): an adapter skips such a line without counting it.
bool is_blank_line(std::string_view line);

// The line (without its line feed) as exactly one JSON value, with only whitespace around it.
// When it does not parse, `dropped` goes up by one unless the line is blank. A key given twice
// keeps its last value; values nested deeper than the reader's limit do not parse.
std::optional<nlohmann::json> read_adapter_line(std::string_view line, std::uint64_t& dropped);

// For a line whose value the caller read already (read_adapter_line without the reading): true
// when `value` holds one; otherwise `dropped` goes up by one unless the line is blank.
bool adapter_line_read(std::string_view line, const std::optional<nlohmann::json>& value,
                       std::uint64_t& dropped);

// ---------------------------------------------------------------------------------------------
// Reading values. A missing key and a value of the wrong JSON kind read alike: as the default.

// The value under `key` when `v` is an object that has it; a null value otherwise.
const nlohmann::json& field(const nlohmann::json& v, std::string_view key);
// field() applied key after key: at({"event", "delta", "type"}) is v.event.delta.type.
const nlohmann::json& at(const nlohmann::json& v, std::initializer_list<std::string_view> keys);
// True when `v` is an object that has `key`, whatever its value (null included).
bool has_key(const nlohmann::json& v, std::string_view key);
// The value under `key` moved out of `v` (null stays in its place); null when `v` is not an
// object or has no such key. For a value that goes whole into an event (a tool call's input):
// copying a large object costs about as much as reading it did.
nlohmann::json take_field(nlohmann::json& v, std::string_view key);
// The text under `key` moved out of `v` in the same way; the empty text when it is not a string.
std::string take_text(nlohmann::json& v, std::string_view key);

// The string's text; the empty text for anything else.
const std::string& text_of(const nlohmann::json& v);
// The string's text, or nothing when `v` is not a string.
const std::string* text_if(const nlohmann::json& v);
// A JSON integer from 0 to 2^64-1; 0 for anything else (negative numbers, numbers written with
// a fraction or an exponent, strings).
std::uint64_t count_of(const nlohmann::json& v);
// A JSON integer within the signed 64-bit range, or nothing.
std::optional<std::int64_t> signed_of(const nlohmann::json& v);
// True for a JSON integer within the signed 64-bit range that is not 0.
bool nonzero_integer(const nlohmann::json& v);
// True only for the JSON value true.
bool flag_of(const nlohmann::json& v);
// Any JSON number, as a double; nothing for anything else.
std::optional<double> amount_of(const nlohmann::json& v);

// The compact JSON text of a value (no whitespace, keys in ascending byte order, "/" raw).
std::string compact_json(const nlohmann::json& v);

// ---------------------------------------------------------------------------------------------
// Small shared routines

// The "text" strings of the object elements of an array, in order; other elements skipped.
std::vector<std::string> text_parts(const nlohmann::json& array);
// The same joined with "\n" between parts; the empty text when there are none.
std::string joined_text_parts(const nlohmann::json& array);

// Maps from text to text kept by an adapter: open prompts to the call they are about, tool
// calls to their tool names. Lookup by key is constant time; their order matters nowhere.
using TextMap = std::unordered_map<std::string, std::string>;

// Inserts the entry, or replaces the value when the key exists.
void text_map_put(TextMap& map, std::string key, std::string value);
// Removes every entry whose value is `call_id`.
void forget_prompts_for_call(TextMap& map, std::string_view call_id);

// The tool's names for the five counts of a usage object.
enum class UsageNames : std::uint8_t {
  claude,      // a result line's "usage"
  codex_rpc,   // "thread/tokenUsage/updated" params.tokenUsage.last
  codex_exec,  // a non-interactive "turn.completed" line's "usage"
  grok,        // "usage"
};
// The counts read by those names; all zero when `usage` is missing or not an object.
Usage read_usage_as(const nlohmann::json& usage, UsageNames names);

// The stop word of a `claude` result or a `grok` end line from its stop reason: "end_turn",
// "max_tokens" and "tool_use" as themselves, any other text "stop", no text "end_turn".
StopReason stop_from_reason(const nlohmann::json& reason);

// The first line of a text: up to its first "\n", without a "\r" just before it.
std::string_view first_line(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Making events

// The events made from one line, all stamped alike: with `ts` when the line gives one, else each
// with the clock. `quiet` marks a line that is used although it makes no event (token usage,
// output deltas): it is not counted as dropped.
struct AdapterLine {
  std::optional<std::string> ts;
  std::vector<LaneEvent> events;
  bool quiet = false;
};

// What every adapter of this folder keeps and reports: the tool's session id as last seen, the
// count of lines it could not use, the lane state it derives, and the clock that stamps events.
// The adapters add their own decoding and memory on top.
class AdapterCore {
 public:
  std::uint8_t activity() const { return static_cast<std::uint8_t>(state_); }
  std::uint64_t& dropped_count() { return dropped_; }
  const std::string& vendor_session_id() const { return session_id_; }
  LaneState state() const { return state_; }
  std::uint64_t dropped() const { return dropped_; }

 protected:
  AdapterCore(Vendor vendor, std::string session_id, WallClock clock)
      : vendor_(vendor), session_id_(std::move(session_id)), clock_(std::move(clock)) {}

  // Adds an event made with event_base from the session id as it is now, tagged with the tool.
  void emit(AdapterLine& line, AgentEvent event,
            std::optional<PendingPrompt> pending = std::nullopt) const;
  // A tool call the tool proposes: its name kept under its id in `names`, the lane working, and
  // the event with the risk tier of the name.
  void propose_call(AdapterLine& line, TextMap& names, const std::string& id,
                    const std::string& name, nlohmann::json args);
  // The line's events, counting the line as dropped when it made none and was not quiet.
  std::vector<LaneEvent> finish(AdapterLine& line);

  Vendor vendor_;
  std::string session_id_;
  std::uint64_t dropped_ = 0;
  LaneState state_ = LaneState::Idle;
  WallClock clock_;
};

// A tool call as every adapter proposes it: in scope, no provider extra.
agent::ToolCallProposed proposed_call(std::string id, std::string name, nlohmann::json args,
                                      ToolRisk tier);
// A tool's result as every adapter reports it: no locator, no spillover.
agent::ToolResult tool_result_event(std::string id, std::string tool, std::string content,
                                    bool is_error, std::uint64_t duration_ms = 0);

}  // namespace ovix
