// The reader of a `sorl` lane's output. The tool writes its events already in the event line
// format, one per line; `sorl_decode_line` reads each line into at most one event for the holder
// to number, broadcast and log, and keeps the lane's reading state in a `SorlAdapter`: the
// session id stamped on events, the permission prompt still waiting for an answer, the count of
// lines it could not read and the lane state.
//
// One adapter per lane, used from the holder's one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rude/agent_event.h"
#include "rude/agent_records.h"

namespace ovix {

// The state shown as the lane's agent state.
enum class LaneState : std::uint8_t { Working = 0, Waiting = 1, Idle = 2, Exited = 3 };

// The answers a `sorl` permission prompt accepts, in the order viewers show them.
inline constexpr std::string_view kSorlPromptAnswers[] = {"approve", "deny", "always_tool",
                                                          "always_pattern", "cancel_turn"};

// The session id a lane uses until its tool names one: "ovix-", the wall-clock time in
// nanoseconds since the epoch as 16 lower-case hex digits (0 before the epoch), and the low 24
// bits of the process id as 6. No tool makes ids that begin "ovix-".
std::string sorl_initial_session_id(const WallTime& now, std::uint32_t pid);

// Whether a session id is such a placeholder (it begins "ovix-"): the id of no tool's session,
// which nothing may resume.
bool is_lane_placeholder(std::string_view session_id);

class SorlAdapter {
 public:
  // A new lane's adapter with the given session id: nothing pending, nothing dropped, idle.
  // `clock` stamps events that come without a usable envelope (empty: the system clock).
  explicit SorlAdapter(std::string session_id, WallClock clock = {});
  // The same with the session id made from the clock and this process's id.
  explicit SorlAdapter(WallClock clock = {});

  // The lane adapter's operations, in the order lanes call them.
  static constexpr std::uint8_t vendor_index() { return static_cast<std::uint8_t>(Vendor::Sorl); }
  std::vector<LaneEvent> decode_line(std::string_view line);
  std::uint8_t activity() const { return static_cast<std::uint8_t>(state_); }
  std::uint64_t& dropped_count() { return dropped_; }
  const std::string& vendor_session_id() const { return session_id_; }

  LaneState state() const { return state_; }
  std::uint64_t dropped() const { return dropped_; }
  // The `id` of the permission prompt still waiting for an answer.
  const std::optional<std::string>& pending_request() const { return pending_request_; }

 private:
  friend std::vector<LaneEvent> sorl_decode_line(SorlAdapter& adapter, std::string_view line);

  std::string session_id_;
  std::optional<std::string> pending_request_;
  std::uint64_t dropped_ = 0;
  LaneState state_ = LaneState::Idle;
  WallClock clock_;
};

// Reads one output line (without its line feed) into zero or one event and updates the
// adapter. A blank line (spaces, tabs, line feeds, form feeds, carriage returns) gives nothing
// and changes nothing. A line that is a full record keeps its own `ts` and, when not empty, its
// `session_id` becomes the lane's; a line with `v` 0 or no usable envelope is stamped now with
// the lane's session id; a line that is no event at all is counted as dropped. A permission
// prompt carries the pending request viewers answer.
std::vector<LaneEvent> sorl_decode_line(SorlAdapter& adapter, std::string_view line);

}  // namespace ovix
