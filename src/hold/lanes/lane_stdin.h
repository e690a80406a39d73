// Writing to a lane tool's standard input: one line at a time, each the given bytes and one line
// feed. The JSON a lane writes to its tool is compact, with keys in ascending byte order and "/"
// not escaped.
//
// The pipe is non-blocking and the holder never waits on it: what the tool has not taken yet
// waits in the lane's stdin_pending, in order, and goes out as the pipe takes it
// (lane_flush_stdin, when the loop finds the pipe writable). A tool that stops reading costs the
// holder at most kStdinPendingCap bytes; past that a line is refused as a failed write, as is a
// line for a tool whose input has closed.
//
// Used from the holder's one thread.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"

namespace ovix {

// The text "write to the agent's stdin failed", kept as the lane's last error after a failed
// write.
inline constexpr std::string_view kStdinWriteFailed = "write to the agent's stdin failed";

// The most input kept for a tool that does not read it.
inline constexpr std::size_t kStdinPendingCap = std::size_t{16} << 20;

// Writes `bytes` and a line feed to the tool's standard input, as far as the pipe takes them now,
// and keeps the rest for later. False when the input is closed (the last error is then left
// alone), when the pipe fails (the tool's input closed), or when the line would take the kept
// input past its cap; the last error then becomes kStdinWriteFailed. A line is never sent in part
// after a refusal: it is either kept whole or not taken.
bool lane_write_line(AgentLane& lane, std::string_view bytes);

// Writes a JSON value as one compact line through lane_write_line. A value that has no JSON text
// (a string that is not UTF-8) is not written: false, as for a failed write.
bool lane_write_json(AgentLane& lane, const nlohmann::json& value);

// Sends what waits in stdin_pending as far as the pipe takes it. When the pipe has failed, what
// waits is dropped and the last error becomes kStdinWriteFailed.
void lane_flush_stdin(AgentLane& lane);

}  // namespace ovix
