// The output decoder of a lane, one kind per agent tool: `claude`, `codex` and `grok` here, and
// the `sorl` reader of the event formats. The alternative's index is the tool's `Vendor` index,
// so a lane's adapter always matches its tool.
//
// Each adapter offers the same operations, in this order: its vendor index; decode one output
// line (without its line feed) into zero or more events; its activity byte (0 working,
// 1 blocked, 2 idle, 3 exited; every adapter starts idle); its count of lines it could not use;
// and the tool's session id as it last saw it. None of them fails.
//
// Used from the holder's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hold/lanes/claude_adapter.h"
#include "hold/lanes/codex_adapter.h"
#include "hold/lanes/grok_adapter.h"
#include "rude/agent_event.h"
#include "rude/sorl_adapter.h"

namespace ovix {

using LaneAdapter = std::variant<ClaudeAdapter, CodexAdapter, GrokAdapter, SorlAdapter>;

// The adapter of `vendor`. `cwd` is the lane's folder (reported by `codex` and `grok` in their
// session start); `placeholder_id` the session id `grok` and `sorl` use until their tool names
// one; `clock` stamps events that carry no time of their own.
LaneAdapter make_lane_adapter(Vendor vendor, const std::string& cwd,
                              const std::string& placeholder_id, const WallClock& clock);

std::uint8_t adapter_vendor_index(const LaneAdapter& adapter);
std::vector<LaneEvent> adapter_decode_line(LaneAdapter& adapter, std::string_view line);
// The same for a line whose JSON value the lane read already (nothing when it is not JSON), so
// that a large line is read once. The adapters of `claude`, `codex` and `grok` take the values
// that go whole into an event (a tool call's input, a message's content) out of `value`; they
// leave the keys that name a line's type. The `sorl` reader reads the line itself, by its own
// stricter rules.
std::vector<LaneEvent> adapter_decode_value(LaneAdapter& adapter, std::string_view line,
                                            std::optional<nlohmann::json>& value);
std::uint8_t adapter_activity(const LaneAdapter& adapter);
std::uint64_t& adapter_dropped_count(LaneAdapter& adapter);
std::uint64_t adapter_dropped(const LaneAdapter& adapter);
const std::string& adapter_session_id(const LaneAdapter& adapter);

}  // namespace ovix
