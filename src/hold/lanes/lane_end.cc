/*
 * Makes the events a lane adds on its own when its process ends or a `sorl` turn lands in another
 * session. lane_end_events compares the exit code, the interrupted flag and the adapter's activity
 * to choose a cancelled turn, an error or nothing. Error texts are also kept in lane.last_error,
 * which lane_exit_log_line later appends, so that line is to be built after the end events.
 */
#include "hold/lanes/lane_end.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_lines.h"
#include "base/utf8.h"
#include "hold/lanes/adapter_toolkit.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

constexpr auto kExited = static_cast<std::uint8_t>(LaneState::Exited);

}  // namespace

std::optional<std::string> last_stderr_line(std::string_view text) {
  if (!utf8::is_valid(text)) return std::nullopt;
  const std::optional<std::string_view> last = last_line_that(text);
  if (!last) return std::nullopt;
  return std::string(utf8::take_chars(*last, kStderrLineChars));
}

std::optional<std::string> agent_log_last_line(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link, which then
  // reads as no line at all.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string tail;
  if (::fstat(fd, &st) == 0) {
    // A log of 100000 bytes is read from offset 100000 - 65536 = 34464; one of 65536 bytes or less
    // is read whole from 0.
    const off_t from = st.st_size > static_cast<off_t>(kAgentLogTail)
                           ? st.st_size - static_cast<off_t>(kAgentLogTail) : 0;
    tail.resize(static_cast<std::size_t>(st.st_size - from));
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
    // The file may shrink between fstat and pread, so the buffer is cut to the bytes really read;
    // a failed read leaves it empty.
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The bytes before the first line feed may be the end of a longer line.
    if (from > 0) {
      // Without any line feed the whole tail is a piece of one longer line and is dropped. This
      // also removes a UTF-8 character split by the offset, which would otherwise make the entire
      // text invalid.
      const std::size_t nl = tail.find('\n');
      tail.erase(0, nl == std::string::npos ? tail.size() : nl + 1);
    }
  }
  ::close(fd);
  return last_stderr_line(tail);
}

LaneEvent lane_made_event(const AgentLane& lane, AgentEvent event, const WallClock& clock,
                          std::optional<std::string> session_id) {
  LaneEvent made;
  made.source = lane.vendor;
  made.record = event_base(session_id ? std::move(*session_id) : adapter_session_id(lane.adapter),
                           std::nullopt, std::move(event), clock);
  return made;
}

std::vector<LaneEvent> lane_end_events(AgentLane& lane, int exit_code,
                                       const std::function<std::optional<std::string>()>& stderr_line,
                                       const WallClock& clock) {
  std::vector<LaneEvent> events;
  const std::string tool(word(lane.vendor));
  const bool reported_end = adapter_activity(lane.adapter) == kExited;
  // An interrupted turn never reaches the error branch, so the exit code left by the signal is not
  // reported as a failure.
  if (lane.interrupted) {
    // Cleared even when the tool reported its own end, so that the flag cannot mark the next turn
    // as cancelled.
    lane.interrupted = false;
    if (!reported_end) {
      agent::TurnComplete cancelled;
      cancelled.stop = StopReason::Cancelled;
      cancelled.provider = tool;
      cancelled.cost_basis = "interrupted by a viewer; " + tool + " exited " + std::to_string(exit_code);
      events.push_back(lane_made_event(lane, std::move(cancelled), clock));
    }
  } else if (exit_code != 0 || (!reported_end && lane_seq(lane) == 0)) {
    const std::string message = tool + " exited " + std::to_string(exit_code) +
                                " before ending its session; last stderr line: " +
                                stderr_line().value_or("");
    lane.last_error = message;
    events.push_back(lane_made_event(lane, agent::Error{message}, clock));
  }
  // These prompts were asked by the process that has just ended, so no answer could reach it.
  if (lane.per_turn) lane.pending_prompts.clear();
  return events;
}

std::string lane_exit_log_line(const AgentLane& lane, int exit_code) {
  std::string line = "agent exited " + std::to_string(exit_code);
  if (lane.per_turn) line += " (turn done)";
  if (lane.last_error) line += ": " + *lane.last_error;
  return line;
}

std::optional<LaneEvent> sorl_session_look(AgentLane& lane, const Json& line,
                                           const WallClock& clock) {
  const std::string* named = text_if(field(line, "session_id"));
  if (!named || named->empty()) return std::nullopt;
  const std::optional<std::string> own = lane_vendor_session_id(lane);
  if (!own || own->empty() || *own == *named || lane.sorl_mismatch_reported) return std::nullopt;
  // Set before the event is made, so later lines of the same foreign session stay silent.
  lane.sorl_mismatch_reported = true;
  const std::string message =
      "sorl continued session " + *named + ", not this lane's " + *own +
      ": this turn does not have the lane's earlier context (with `--resume <id>` this should "
      "not happen — a sorl older than #sorl 725, or `-c` fallback)";
  lane.last_error = message;
  // Filed under the session the tool named, not the lane's own, because that is where this turn's
  // output belongs.
  return lane_made_event(lane, agent::Error{message}, clock, *named);
}

}  // namespace ovix
