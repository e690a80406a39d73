// A lane tool's standard output, from bytes to event lines. The holder's loop reads the tool's
// output in chunks and hands them here: the bytes are cut into lines at each line feed (a
// carriage return before it stays part of the line), each line goes to the lane's adapter, and
// every event that comes back is converted into its line with agent_event_to_json, which keeps
// the lane's books.
//
// Nothing the tool prints can stop the lane. A line that no rule understands gives no event and
// is counted: by the adapter as dropped, and, unless the tool is known to print it without
// events, by the lane as unknown under a label of its type (at most 8 labels kept). An
// unfinished line longer than 16 MiB is thrown away up to its line feed and counted as unknown.
//
// Used from the holder's one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"

namespace ovix {

// Converts one event into its line and keeps the lane's books: a prompt the event opens is
// listed; the `codex` turns held for the thread are sent in order on the session start that
// names it; answered calls clear
// the prompts unless another prompt keeps the tool waiting; the line takes the next `seq` and
// its place in the ring. The line is returned without its line feed. An event that cannot be
// written gives the empty text: it keeps its number and place, is counted as unwritable, and
// must be neither sent nor logged.
std::string agent_event_to_json(AgentLane& lane, const LaneEvent& event);

// The longest output line a lane keeps waiting for its line feed.
inline constexpr std::size_t kLaneLineCap = std::size_t{16} << 20;

// The label of a line thrown away for its length.
inline constexpr std::string_view kTooLongLabel = "(too long)";

// Adds bytes read from the tool's output and calls `on_line` with every line they complete, in
// order, without its line feed. Bytes after the last line feed wait in the lane's output buffer.
// `cap` is the line limit (kLaneLineCap but in tests).
void lane_take_output(AgentLane& lane, std::string_view bytes,
                      const std::function<void(std::string_view)>& on_line,
                      std::size_t cap = kLaneLineCap);

// The unfinished line left when the tool's output has ended, taken out of the buffer; nothing
// when there is none (or it was being thrown away).
std::optional<std::string> lane_take_last_line(AgentLane& lane);

// Decodes one line through the adapter, appends the line of every event it gives to `out` (lines
// that could not be written are left out), and counts the line as unknown when it gave no event.
// The holder's own looks at a line (a `codex` reply it waits for, a `sorl` session id) come
// before this.
void lane_decode_line(AgentLane& lane, std::string_view line, std::vector<std::string>& out);
// The same for a line whose JSON value the caller read already (nothing: the line is not JSON),
// so that the holder's looks, the adapter and the label share one reading of it. The adapter may
// take values out of `value` (adapter_decode_value).
void lane_decode_line(AgentLane& lane, std::string_view line, std::optional<nlohmann::json>& value,
                      std::vector<std::string>& out);

// The label of a line's type: "(unparseable)" when it is not JSON; for `codex` its "method",
// else its "type", else "response" (an "id" with a "result"), else "(no method)"; for the other
// tools its "type", with "stream_event" and "system" lines made more precise by their inner type
// or subtype, else "result" (a "duration_api_ms" key), else "(no type)".
std::string line_type_label(Vendor vendor, std::string_view line);
// The same from the line's JSON value (nothing: not JSON).
std::string value_type_label(Vendor vendor, const std::optional<nlohmann::json>& value);

// True for the labels of lines the tool is known to print without events.
bool is_quiet_type(Vendor vendor, std::string_view label);

// Counts a line that gave no event under `label`, unless the tool's quiet labels include it.
void lane_count_unknown(AgentLane& lane, std::string_view label);

}  // namespace ovix
