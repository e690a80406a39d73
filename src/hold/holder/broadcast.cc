#include "hold/holder/broadcast.h"

#include <vector>

#include "hold/holder/events_log.h"
#include "hold/holder/viewers.h"
#include "rude/frame.h"

namespace ovix {
namespace {

void drop_failed(HolderState& state, const std::vector<std::uint32_t>& failed) {
  if (!failed.empty()) state.refresh_due = true;
  for (const std::uint32_t number : failed) drop_viewer(state, number, drop_reason(WritePurpose::write));
}

}  // namespace

bool send_to_viewer(Viewer& viewer, std::uint8_t kind, std::string_view payload,
                    WritePurpose purpose, Monotonic::time_point now) {
  const auto header = frame_header(kind, payload.size());
  return queue_send(viewer.fd, viewer.out, std::string_view(header.data(), header.size()), payload,
                    purpose, now);
}

bool send_bytes_to_viewer(Viewer& viewer, std::string_view bytes, WritePurpose purpose,
                          Monotonic::time_point now) {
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
  const bool output = kind == kFrameOutput || kind == kFrameEvent;
  std::vector<std::uint32_t> failed;
  for (Viewer& viewer : state.viewers) {
    if (output && viewer.held) continue;
    if (!send_to_viewer(viewer, kind, payload, WritePurpose::write, state.now.mono)) {
      failed.push_back(viewer.number);
    }
  }
  drop_failed(state, failed);
}

void send_frame_to_all(HolderState& state, std::string_view frame, bool output) {
  std::vector<std::uint32_t> failed;
  for (Viewer& viewer : state.viewers) {
    if (output && viewer.held) continue;
    if (!send_bytes_to_viewer(viewer, frame, WritePurpose::write, state.now.mono)) {
      failed.push_back(viewer.number);
    }
  }
  drop_failed(state, failed);
}

}  // namespace ovix
