#include "hold/lanes/lane_stdin.h"

#include <string>

#include "base/files.h"
#include "base/json_writer.h"

namespace ovix {

bool lane_write_line(AgentLane& lane, std::string_view bytes) {
  if (lane.stdin_fd < 0) return false;
  // One buffer, so a line that fits the pipe's atomic size reaches the tool in one piece.
  std::string line;
  line.reserve(bytes.size() + 1);
  line.append(bytes);
  line.push_back('\n');
  if (!files::write_all(lane.stdin_fd, line)) {
    lane.last_error = std::string(kStdinWriteFailed);
    return false;
  }
  return true;
}

bool lane_write_json(AgentLane& lane, const nlohmann::json& value) {
  const std::optional<std::string> text = json::write(value);
  if (!text) {
    lane.last_error = std::string(kStdinWriteFailed);
    return false;
  }
  return lane_write_line(lane, *text);
}

}  // namespace ovix
