#include "hold/holder/broadcast.h"

#include <vector>

#include "hold/holder/events_log.h"
#include "rude/frame.h"

namespace ovix {
namespace {

void append_event_frame(std::string& frames, std::string_view line) {
  const auto header = frame_header(kFrameEvent, line.size());
  frames.append(header.data(), header.size());
  frames.append(line);
}

// Whether live output passes viewer by: output held back from it (owner-only sessions), or a
// lane's kept events still on their way to it, which the live ones reach it behind, from the
// lane's ring (lane_session.h).
bool skips_output(const Viewer& viewer) { return viewer.held || viewer.replay_from.has_value(); }
// Sends `a` then `b` to every viewer but the departing ones, in list order, and but those that
// live output passes by when `output`. The failing ones depart ("write failed"): the list is not
// changed while it is walked, and none of their requests is served from in here.
void send_to_all(HolderState& state, std::string_view a, std::string_view b, bool output) {
  for (Viewer& viewer : state.viewers) {
    if (viewer.departing || (output && skips_output(viewer))) continue;
    if (!queue_send(viewer.fd, viewer.out, a, b, WritePurpose::write, state.now.mono)) {
      mark_departing(state, viewer.number, drop_reason(WritePurpose::write));
    }
  }
}

}  // namespace

bool send_to_viewer(Viewer& viewer, std::uint8_t kind, std::string_view payload,
                    WritePurpose purpose, Monotonic::time_point now) {
  if (viewer.departing) return false;
  const auto header = frame_header(kind, payload.size());
  return queue_send(viewer.fd, viewer.out, std::string_view(header.data(), header.size()), payload,
                    purpose, now);
}

bool send_bytes_to_viewer(Viewer& viewer, std::string_view bytes, WritePurpose purpose,
                          Monotonic::time_point now) {
  if (viewer.departing) return false;
  return queue_send(viewer.fd, viewer.out, bytes, {}, purpose, now);
}

bool any_viewer_over_high_water(const HolderState& state) {
  for (const Viewer& viewer : state.viewers) {
    if (over_high_water(viewer.out)) return true;
  }
  return false;
}

void broadcast_frame(HolderState& state, std::uint8_t kind, std::string_view payload) {
  // The event log comes first, so no viewer ever delays it.
  if (kind == kFrameEvent && state.events) events_append(*state.events, payload);
  const auto header = frame_header(kind, payload.size());
  send_to_all(state, std::string_view(header.data(), header.size()), payload,
              kind == kFrameOutput || kind == kFrameEvent);
}

void broadcast_events(HolderState& state, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // The event log comes first, so no viewer ever delays it.
  if (state.events) events_append_lines(*state.events, lines);
  if (state.viewers.empty()) return;
  // Frames go out in batches of about kEventsBatchBytes, a size the allocator reuses. A line
  // too large for a batch goes out on its own, behind its header, without being copied.
  std::string frames;
  frames.reserve(kEventsBatchBytes);
  for (const std::string& line : lines) {
    const bool alone = kFrameHeaderSize + line.size() > kEventsBatchBytes;
    const bool full = frames.size() + kFrameHeaderSize + line.size() > kEventsBatchBytes;
    if (!frames.empty() && (alone || full)) {
      send_frame_to_all(state, frames, true);
      frames.clear();
    }
    if (alone) {
      const auto header = frame_header(kFrameEvent, line.size());
      send_to_all(state, std::string_view(header.data(), header.size()), line, true);
    } else {
      append_event_frame(frames, line);
    }
  }
  if (!frames.empty()) send_frame_to_all(state, frames, true);
}

void send_frame_to_all(HolderState& state, std::string_view frame, bool output) {
  send_to_all(state, frame, {}, output);
}

void reply_to_viewer(HolderState& state, std::uint32_t number, const nlohmann::json& value) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer || viewer->departing) return;
  if (!send_bytes_to_viewer(*viewer, json_frame(value), WritePurpose::reply, state.now.mono)) {
    mark_departing(state, number, drop_reason(WritePurpose::reply));
  }
}

void mark_departing(HolderState& state, std::uint32_t number, std::string_view reason) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer || viewer->departing) return;
  viewer->departing = reason;
  state.refresh_due = true;
}

}  // namespace ovix
