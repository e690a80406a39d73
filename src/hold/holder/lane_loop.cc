#include "hold/holder/lane_loop.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <malloc.h>
#include <unistd.h>

#include "base/json_strict.h"
#include "base/json_writer.h"
#include "hold/holder/broadcast.h"
#include "hold/holder/session_status.h"
#include "hold/holder/shutdown.h"
#include "hold/lanes/codex_session.h"
#include "hold/lanes/lane_end.h"
#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_process.h"
#include "hold/lanes/lane_stdin.h"
#include "rude/frame.h"

namespace ovix {
namespace {

using Json = nlohmann::json;

// What one read (or the end of a process) produced: event lines to send, and `codex` notes of a
// model change.
struct Produced {
  std::vector<std::string> lines;
  std::vector<Json> notes;
};

void emit(AgentLane& lane, const LaneEvent& event, Produced& out) {
  std::string line = agent_event_to_json(lane, event);
  // A line that could not be written keeps its number but is never sent or logged.
  if (!line.empty()) out.lines.push_back(std::move(line));
}

// The line is read once, here: the holder's own looks (every `codex` line for its turn
// notifications and the replies it waits for, a `sorl` line for the session it names), the
// adapter and the label of a line nobody understood share that reading.
void take_line(LaneSession& session, std::string_view line, Produced& out) {
  AgentLane& lane = session.lane;
  std::optional<Json> value = json::parse_last_wins(line);
  if (value && value->is_object()) {
    if (lane.vendor == Vendor::Codex) {
      if (codex_look_at_line(lane, *value, out.notes)) return;
    } else if (lane.vendor == Vendor::Sorl) {
      if (auto error = sorl_session_look(lane, *value, session.world.clock)) emit(lane, *error, out);
    }
  }
  lane_decode_line(lane, line, value, out.lines);
}

std::string json_text(const Json& value) {
  return json::write(value).value_or("null");
}

void send_notes(HolderState& state, const std::vector<Json>& notes) {
  for (const Json& note : notes) {
    holder_log(state, "model rerouted " + json_text(note["from"]) + " -> " + json_text(note["to"]) +
                          " (" + json_text(note["reason"]) + ")");
    if (const std::optional<std::string> text = json::write(note)) {
      broadcast_frame(state, kFrameJson, *text);
    }
  }
}

void read_output(HolderState& state, LaneSession& session, std::span<char> buffer) {
  AgentLane& lane = session.lane;
  const std::string_view before = lane_agent_state(lane);
  const ssize_t n = ::read(lane.stdout_fd, buffer.data(), buffer.size());
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    // The end of the output: not watched again until the process's end has been handled.
    lane.output_eof = true;
    return;
  }
  Produced out;
  lane_take_output(lane, std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                   [&](std::string_view line) { take_line(session, line, out); });
  state.last_output = state.now.mono;
  state.last_output_at = state.now.wall;
  lane_send_lines(state, out.lines, true);
  send_notes(state, out.notes);
  if (lane_agent_state(lane) != before) refresh(state);
}

// What the ending of a turn's leftovers tells the session log: how many it found to end when it
// first signals them (the sessions the turn started are not among them), and how many it had to
// leave.
void log_leftovers(HolderState& state, const std::optional<EndingStep>& step) {
  if (!step) return;
  const std::string count =
      std::to_string(step->running) + (step->running == 1 ? " process" : " processes");
  if (step->outcome == EndingOutcome::gave_up) {
    holder_log(state, "what the turn left running did not end (" + count + ")");
  } else if (step->begins) {
    holder_log(state, "ending what the turn left running (" + count + ")");
  }
}

// The end check: once the tool's process has ended, what it printed last is decoded, its end
// becomes events and a log line, and the record shows the lane without a process.
void end_check(HolderState& state, LaneSession& session) {
  AgentLane& lane = session.lane;
  const std::optional<int> status = lane_reap(lane);
  if (!status) return;
  const int code = lane_exit_code(*status);
  Produced out;
  const auto on_line = [&](std::string_view line) { take_line(session, line, out); };
  lane_take_output(lane, lane_drain_output(lane), on_line);
  lane_forget_process(lane, code);
  if (const std::optional<std::string> last = lane_take_last_line(lane)) on_line(*last);
  const auto stderr_line = [&lane] { return agent_log_last_line(lane.agent_log_path); };
  for (const LaneEvent& event : lane_end_events(lane, code, stderr_line, session.world.clock)) {
    emit(lane, event, out);
  }
  holder_log(state, lane_exit_log_line(lane, code));
  lane_send_lines(state, out.lines, false);
  send_notes(state, out.notes);
  log_leftovers(state, lane_end_leftovers(lane, state.now.mono, session.world.children));
  refresh(state);
  // The buffers the tool's output passed through stay in the heap while it prints (run_holder):
  // what is free of them now goes back to the system.
  ::malloc_trim(0);
}

}  // namespace

void lane_watch(const HolderState& state, const LaneSession& session, std::vector<pollfd>& fds) {
  const AgentLane& lane = session.lane;
  if (lane.child && lane.stdout_fd >= 0 && !lane.output_eof && !any_viewer_over_high_water(state)) {
    fds.push_back({lane.stdout_fd, POLLIN, 0});
  }
  if (lane.stdin_fd >= 0 && !lane.stdin_pending.empty()) fds.push_back({lane.stdin_fd, POLLOUT, 0});
}

void lane_ready(HolderState& state, LaneSession& session, const pollfd& entry,
                std::span<char> buffer) {
  AgentLane& lane = session.lane;
  if (entry.fd < 0) return;
  if (entry.fd == lane.stdin_fd) {
    lane_flush_stdin(lane);
  } else if (entry.fd == lane.stdout_fd && !lane.output_eof) {
    read_output(state, session, buffer);
  }
}

void lane_after_cycle(HolderState& state, LaneSession& session) {
  end_check(state, session);
  AgentLane& lane = session.lane;
  if (lane.leftovers) {
    log_leftovers(state, lane_step_leftovers(lane, state.now.mono, session.world.children));
  }
}

std::optional<Monotonic::time_point> lane_deadline(const LaneSession& session) {
  if (session.lane.leftovers) return session.lane.leftovers->next_look;
  return std::nullopt;
}

void lane_input(HolderState&, LaneSession&, std::string_view) {}

void lane_kill(HolderState& state, LaneSession& session) {
  lane_stop(session.lane, session.world.children);
  holder_shutdown(state);
}

void lane_feed_viewer(HolderState& state, const LaneSession& session, std::uint32_t number) {
  const EventRing& ring = session.lane.ring;
  Viewer* viewer = state.find_viewer(number);
  // One line at a time, and only into an empty queue: what the socket does not take at once is
  // the only copy this viewer holds.
  while (viewer && viewer->replay_from && viewer->out.empty()) {
    const std::uint64_t seq = std::max(*viewer->replay_from, ring.oldest_seq());
    if (seq > ring.newest_seq()) {
      viewer->replay_from.reset();
      for (std::uint32_t owed = std::exchange(viewer->replay_confirms, 0); owed > 0; --owed) {
        reply_to_viewer(state, number, {{"of", "replay"}, {"op", "accepted"}});
      }
      return;
    }
    viewer->replay_from = seq + 1;
    const std::string_view line = ring.line(seq);
    if (line.empty()) continue;  // a line that could not be kept is never sent
    if (!send_to_viewer(*viewer, kFrameEvent, line, WritePurpose::agent_replay, state.now.mono)) {
      mark_departing(state, number, drop_reason(WritePurpose::agent_replay));
      return;
    }
  }
}

void lane_send_lines(HolderState& state, const std::vector<std::string>& lines, bool count_bytes) {
  if (count_bytes) {
    for (const std::string& line : lines) state.bytes_since_tick += line.size();
  }
  broadcast_events(state, lines);
}

}  // namespace ovix
