#include "hold/lanes/lane_stdin.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "base/json_writer.h"

namespace ovix {
namespace {

// Writes what the non-blocking pipe takes now; the count written, or nothing when it failed.
std::optional<std::size_t> write_some(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return std::nullopt;
  }
  return done;
}

bool failed(AgentLane& lane) {
  lane.last_error = std::string(kStdinWriteFailed);
  return false;
}

}  // namespace

bool lane_write_line(AgentLane& lane, std::string_view bytes) {
  if (lane.stdin_fd < 0) return false;
  if (lane.stdin_pending.size() + bytes.size() + 1 > kStdinPendingCap) return failed(lane);
  // One buffer, so a line that fits the pipe's atomic size reaches the tool in one piece.
  const std::size_t start = lane.stdin_pending.size();
  lane.stdin_pending.append(bytes);
  lane.stdin_pending.push_back('\n');
  if (start > 0) return true;  // earlier input still waits; this line goes after it
  const std::optional<std::size_t> sent = write_some(lane.stdin_fd, lane.stdin_pending);
  if (!sent) {
    lane.stdin_pending.clear();
    return failed(lane);
  }
  lane.stdin_pending.erase(0, *sent);
  return true;
}

bool lane_write_json(AgentLane& lane, const nlohmann::json& value) {
  const std::optional<std::string> text = json::write(value);
  if (!text) return failed(lane);
  return lane_write_line(lane, *text);
}

void lane_flush_stdin(AgentLane& lane) {
  if (lane.stdin_fd < 0 || lane.stdin_pending.empty()) return;
  const std::optional<std::size_t> sent = write_some(lane.stdin_fd, lane.stdin_pending);
  if (!sent) {
    lane.stdin_pending.clear();
    failed(lane);
    return;
  }
  lane.stdin_pending.erase(0, *sent);
}

}  // namespace ovix
