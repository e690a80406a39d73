// Writing to a lane tool's standard input: one line at a time, each the given bytes and one line
// feed. The JSON a lane writes to its tool is compact, with keys in ascending byte order and "/"
// not escaped.
//
// Used from the holder's one thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/lanes/agent_lane.h"

namespace ovix {

// The text "write to the agent's stdin failed", kept as the lane's last error after a failed
// write.
inline constexpr std::string_view kStdinWriteFailed = "write to the agent's stdin failed";

// Writes `bytes` and a line feed to the tool's standard input, continuing partial writes. False
// when the input is closed (the last error is then left alone) or a write fails (the last error
// becomes kStdinWriteFailed).
bool lane_write_line(AgentLane& lane, std::string_view bytes);

// Writes a JSON value as one compact line through lane_write_line. A value that has no JSON text
// (a string that is not UTF-8) is not written: false, as for a failed write.
bool lane_write_json(AgentLane& lane, const nlohmann::json& value);

}  // namespace ovix
