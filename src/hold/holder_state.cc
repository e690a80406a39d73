/*
 * Implements the holder's kept output, its gate expiry and viewer lookup, and the words for roles
 * and drop reasons. The output ring is one fixed buffer with a write position and a wrapped flag:
 * append moves both, and contents reads them to put the bytes back in order.
 */
#include "hold/holder_state.h"

#include <algorithm>
#include <cstring>

namespace ovix {

std::string_view role_word(Role role) {
  switch (role) {
    case Role::viewer: return "viewer";
    case Role::driver: return "driver";
    case Role::answerer: return "answerer";
    case Role::owner: return "owner";
  }
  return "viewer";
}

std::string_view drop_reason(WritePurpose purpose) {
  switch (purpose) {
    case WritePurpose::write: return "write failed";
    case WritePurpose::reply: return "reply failed";
    case WritePurpose::replay: return "replay failed";
    case WritePurpose::agent_replay: return "agent replay failed";
    case WritePurpose::record: return "record failed";
  }
  return "write failed";
}

Scrollback::Scrollback() : ring_(new char[kSize]) {}

void Scrollback::append(std::string_view bytes) {
  // Only the last kSize bytes of a longer append can survive it.
  if (bytes.size() >= kSize) {
    const std::size_t skipped = bytes.size() - kSize;
    pos_ = (pos_ + skipped) % kSize;
    bytes.remove_prefix(skipped);
    wrapped_ = true;
  }
  // The copy splits at the buffer's end: at position 1,048,570, ten bytes go 6 to the end and 4 to
  // the start, leaving position 4.
  const std::size_t first = std::min(bytes.size(), kSize - pos_);
  std::memcpy(ring_.get() + pos_, bytes.data(), first);
  std::memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
  // Ending exactly at the edge counts as wrapped: the position returns to 0, and without the flag
  // a full ring would look empty.
  if (pos_ + bytes.size() >= kSize) wrapped_ = true;
  pos_ = (pos_ + bytes.size()) % kSize;
}

std::string Scrollback::contents() const {
  if (!wrapped_) return std::string(ring_.get(), pos_);
  std::string out;
  out.reserve(kSize);
  out.append(ring_.get() + pos_, kSize - pos_);
  out.append(ring_.get(), pos_);
  return out;
}

Scrollback scrollback_new() { return Scrollback(); }

void prune_expired(std::vector<Gate>& gates, Monotonic::time_point now) {
  std::erase_if(gates, [now](const Gate& gate) { return gate.deadline <= now; });
}

// The pointer goes into the viewers vector, so adding or removing a viewer can invalidate it.
Viewer* HolderState::find_viewer(std::uint32_t number) {
  for (Viewer& viewer : viewers) {
    if (viewer.number == number) return &viewer;
  }
  return nullptr;
}

}  // namespace ovix
