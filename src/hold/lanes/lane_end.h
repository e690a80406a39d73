// The events a lane makes itself, beside those its adapter decodes: how the end of the tool's
// process reads (a turn a viewer interrupted ends as cancelled; a tool that failed, or ended
// without a word, leaves the last line of its standard error as an error event), and the note a
// `sorl` lane makes when a turn continued another session than the lane's.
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

// The most of the agent log read to find its last line.
inline constexpr std::size_t kAgentLogTail = 64u << 10;
// The longest last line an error event quotes, in characters.
inline constexpr std::size_t kStderrLineChars = 200;

// The last line of `text` that is not blank, trimmed of white space at both ends and cut to its
// first kStderrLineChars characters; nothing when `text` is not UTF-8 or holds no such line.
std::optional<std::string> last_stderr_line(std::string_view text);

// The last line of the agent log at `path` as last_stderr_line finds it in the file's last
// kAgentLogTail bytes (a line cut by that bound does not count); nothing when it cannot be read.
std::optional<std::string> agent_log_last_line(const std::string& path);

// An event the lane makes, stamped now, under the adapter's session id unless `session_id` is
// given.
LaneEvent lane_made_event(const AgentLane& lane, AgentEvent event, const WallClock& clock,
                          std::optional<std::string> session_id = std::nullopt);

// The events that the end of the lane's process with `exit_code` adds, and what it changes: a
// turn a viewer interrupted (its flag cleared) ends with a cancelled turn_complete unless the
// tool reported its end itself; otherwise an exit code other than 0, or an end before the tool
// reported its end while the lane has never emitted an event, makes the error "<tool> exited
// <code> before ending its session; last stderr line: <line>", which becomes the last error.
// `stderr_line` is asked for that line only then. A per-turn lane's pending prompts are dropped.
std::vector<LaneEvent> lane_end_events(AgentLane& lane, int exit_code,
                                       const std::function<std::optional<std::string>()>& stderr_line,
                                       const WallClock& clock);

// The session log's line for the end: "agent exited <code>", " (turn done)" for a per-turn tool,
// and ": <last error>" when the lane has one.
std::string lane_exit_log_line(const AgentLane& lane, int exit_code);

// `sorl` only: a line that names a session (a non-empty text `session_id`) other than the one the
// lane continues makes, once per lane, an error event that says the turn lacks the lane's earlier
// context (also kept as the last error). Nothing for other lines, for the lane's own session, or
// while the lane has none yet.
std::optional<LaneEvent> sorl_session_look(AgentLane& lane, const nlohmann::json& line,
                                           const WallClock& clock);

}  // namespace ovix
