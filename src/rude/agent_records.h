// The records and word lists carried inside agent events, the small helpers every lane shares
// (time stamps, cutting texts, tool risk), and the two halves of the event line format that do
// not depend on the event's variant: `LineMap` with its put operations, which build one line as a
// key-sorted map, and the readers of single values and nested records.
//
// Everything here is a pure function of its arguments, except `system_wall_time`, which reads
// the real-time clock. Used from the holder's one thread; nothing is shared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix {

// ---------------------------------------------------------------------------------------------
// Records

// Token counts of one turn or one run. All five are required when read and always written.
struct Usage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t reasoning_output_tokens = 0;
  bool operator==(const Usage&) const = default;
};

// One tool call an agent proposes. `args` is the tool's input as given, null included.
struct ToolCall {
  std::string id;
  std::string name;
  nlohmann::json args;
  bool operator==(const ToolCall&) const = default;
};

// What a tool call returned. The paths are bytes as the platform holds them; a path that is not
// valid UTF-8 cannot be written, and the event that holds it fails as a whole.
struct ToolOutput {
  std::string content;
  bool is_error = false;
  std::optional<std::string> locator;
  std::optional<std::string> spillover;
  bool operator==(const ToolOutput&) const = default;
};

// One candidate that tier routing passed over.
struct TierSkip {
  std::string candidate;
  std::string reason;
  bool operator==(const TierSkip&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Words. Each enumeration is written as its word; the values are the words' positions.

enum class StopReason : std::uint8_t { EndTurn, MaxTokens, ToolUse, Stop, Error, Cancelled };
enum class ToolRisk : std::uint8_t { Safe, Net, ProjectWrite, Shell, Destructive };
enum class Vendor : std::uint8_t { Claude, Codex, Grok, Sorl };
// The kind of a prompt a lane waits on, written as `kind` inside `pending`.
enum class PromptKind : std::uint8_t { Question, Permission };

inline constexpr std::array<std::string_view, 6> kStopReasonWords = {
    "end_turn", "max_tokens", "tool_use", "stop", "error", "cancelled"};
inline constexpr std::array<std::string_view, 5> kToolRiskWords = {
    "safe", "net", "project_write", "shell", "destructive"};
inline constexpr std::array<std::string_view, 4> kVendorWords = {"claude", "codex", "grok",
                                                                 "sorl"};
inline constexpr std::array<std::string_view, 2> kPromptKindWords = {"question", "permission"};

std::string_view word(StopReason r);
std::string_view word(ToolRisk r);
std::string_view word(Vendor v);
std::string_view word(PromptKind k);

// The enumerator whose word is exactly `w` (case included), if any.
std::optional<StopReason> stop_reason_from_word(std::string_view w);
std::optional<ToolRisk> tool_risk_from_word(std::string_view w);
std::optional<Vendor> parse_vendor(std::string_view w);

// The risk class of a tool call, from the tool's name alone, matched exactly: "shell" for the
// tools that run commands, "project_write" for those that edit files, "net" for web tools,
// "safe" for every other name. Never "destructive": only a producer that says so sends that.
ToolRisk tool_risk(std::string_view tool_name);

// ---------------------------------------------------------------------------------------------
// Time stamps

// A reading of the real-time clock: whole seconds since 1970-01-01T00:00:00 UTC, rounded down
// (negative before 1970), and the nanoseconds past them (0 to 999,999,999).
struct WallTime {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;
};
using WallClock = std::function<WallTime()>;

WallTime system_wall_time();

// The moment as "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC (proleptic Gregorian calendar, no leap
// seconds). The year is padded to 4 characters with its sign counted ("0042", "-001") and takes
// more digits when it needs them. Defined for every 64-bit second count. `millis` above 999
// carries into the seconds, so the text always has three digits of milliseconds.
std::string iso_millis(std::int64_t seconds, std::uint32_t millis);

// The stamp of an event made now: the clock's time to the millisecond, or the epoch itself when
// the clock reads earlier than 1970.
std::string stamp_now(const WallClock& clock);

// ---------------------------------------------------------------------------------------------
// Small helpers

// The first `n` characters (Unicode scalar values) of `text`, all of it when it has fewer;
// never a part of a character.
std::string take_chars(std::string_view text, std::size_t n);

// A JSON array of the values, in order, each copied.
nlohmann::json values_to_array(const std::vector<nlohmann::json>& values);

// ---------------------------------------------------------------------------------------------
// Writing: an event line is built as a map from key to JSON value by the put operations below
// and written as one compact object with its keys in ascending byte order, however the puts were
// ordered. A later put under the same key replaces the earlier one. Keys are not copied: they
// must outlive the map (every caller passes a literal).
//
// Strings are written by the one JSON writer (holder style: "/" raw, floats keep ".0"). A string
// that is not valid UTF-8 cannot come from a JSON text; when a lane builds one from raw bytes it
// is written with U+FFFD in place of each bad sequence rather than losing the event. Paths are
// the exception: a path that is not valid UTF-8 fails the whole line.
class LineMap {
 public:
  // Room for an ordinary event line from the start: a busy lane writes one per event, and
  // growing the buffers step by step was a visible part of its cost.
  LineMap() {
    entries_.reserve(16);
    text_.reserve(256);
  }

  // Appends the value's JSON text under `key` through `render(std::string&)`.
  template <typename Render>
  void put(std::string_view key, Render&& render) {
    const std::size_t begin = text_.size();
    render(text_);
    insert(key, begin, text_.size());
  }
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // The object's text, or nothing when a put failed.
  std::optional<std::string> finish() const;
  // Appends the object's text to `out`; false (with `out` unchanged) when a put failed.
  bool finish_into(std::string& out) const;

 private:
  struct Entry {
    std::string_view key;
    std::size_t begin;
    std::size_t end;
  };
  void insert(std::string_view key, std::size_t begin, std::size_t end);

  std::vector<Entry> entries_;  // sorted by key
  std::string text_;            // the values' texts, back to back
  bool failed_ = false;
};

// Appends `text` as a JSON string literal, replacing ill-formed UTF-8 as LineMap says.
void append_text(std::string& out, std::string_view text);

void map_put_type(LineMap& m, std::string_view tag);
void map_put_str(LineMap& m, std::string_view key, std::string_view value);
void map_put_id(LineMap& m, std::string_view id);
void map_put_opt_str(LineMap& m, std::string_view key, const std::optional<std::string>& value);
void map_put_bool(LineMap& m, std::string_view key, bool value);
void map_put_u8(LineMap& m, std::string_view key, std::uint8_t value);
void map_put_u32(LineMap& m, std::string_view key, std::uint32_t value);
void map_put_u64(LineMap& m, std::string_view key, std::uint64_t value);
void map_put_usize(LineMap& m, std::string_view key, std::uint64_t value);
void map_put_context_window(LineMap& m, std::uint64_t value);
// Null when absent or not finite.
void map_put_opt_f64(LineMap& m, std::string_view key, std::optional<double> value);
// Null when absent; fails the map when the path is not valid UTF-8.
void map_put_opt_path(LineMap& m, std::string_view key, const std::optional<std::string>& path);
void map_put_array(LineMap& m, std::string_view key, const std::vector<std::string>& items);
void map_put_value(LineMap& m, std::string_view key, const nlohmann::json& value);
void map_put_provider_extra(LineMap& m, const nlohmann::json& value);
void map_put_stop(LineMap& m, StopReason stop);
void map_put_tier(LineMap& m, ToolRisk tier);
void map_put_usage(LineMap& m, std::string_view key, const Usage& usage);
void map_put_call(LineMap& m, std::string_view key, const ToolCall& call);
// Fails the map when a path of the output is not valid UTF-8.
void map_put_output(LineMap& m, std::string_view key, const ToolOutput& output);
void map_put_skips(LineMap& m, std::string_view key, const std::vector<TierSkip>& skips);
// Puts the text of a whole nested map; fails the outer map when the nested one failed.
void map_put_map(LineMap& m, std::string_view key, const LineMap& nested);

// ---------------------------------------------------------------------------------------------
// Reading single values and records out of a parsed line. Each returns false when the value
// does not have the field's JSON type or range; a value taken as text is moved out of `v`.
// Refusing a key given twice is the parser's work (json_strict.h): objects read here have
// unique keys.

bool read_text(nlohmann::json& v, std::string& out);
bool read_bool(const nlohmann::json& v, bool& out);
// A JSON integer from 0 to `max`; a number with a fraction or exponent is refused even when
// its value is whole.
bool read_unsigned(const nlohmann::json& v, std::uint64_t max, std::uint64_t& out);
bool read_u8(const nlohmann::json& v, std::uint8_t& out);
bool read_u32(const nlohmann::json& v, std::uint32_t& out);
bool read_u64(const nlohmann::json& v, std::uint64_t& out);
// Any JSON number.
bool read_f64(const nlohmann::json& v, double& out);
// A JSON array of strings.
bool read_texts(nlohmann::json& v, std::vector<std::string>& out);
// A JSON string, or null for none.
bool read_path(nlohmann::json& v, std::optional<std::string>& out);

// A word from the list, as the string itself or as an object whose one key is the word and
// whose value is null or an empty object.
bool read_stop(const nlohmann::json& v, StopReason& out);
bool read_tier(const nlohmann::json& v, ToolRisk& out);

// Records: an object (unknown keys skipped, every field of the record required unless it is
// optional) or an array of the field values in declaration order, of exactly that length.
bool read_usage(nlohmann::json& v, Usage& out);
bool read_tool_call(nlohmann::json& v, ToolCall& out);
bool read_tool_output(nlohmann::json& v, ToolOutput& out);
bool read_tier_skip(nlohmann::json& v, TierSkip& out);
// A JSON array of TierSkip records.
bool read_tier_skips(nlohmann::json& v, std::vector<TierSkip>& out);

}  // namespace ovix
