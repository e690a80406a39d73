/*
 * Keeps the newest output in a fixed ring described by a write position and a count of held bytes,
 * from which the oldest byte's index is computed. An append first passes the bytes it will
 * overwrite to the mode tracker, then copies in at most two pieces, split at the ring's end. A
 * replay joins the tracker's modes with the bytes still held.
 */
#include "hold/holder/scrollback.h"

#include <algorithm>
#include <cstring>

#include "rude/replay_filter.h"

namespace ovix {

Scrollback::Scrollback(std::size_t size) : capacity_(size), ring_(new char[size]) {}

void Scrollback::leave(std::size_t n) {
  // With capacity_ 8, pos_ 2 and held_ 5 this gives 5; adding capacity_ before subtracting keeps
  // the unsigned value from wrapping.
  const std::size_t oldest = (pos_ + capacity_ - held_) % capacity_;
  const std::size_t first = std::min(n, capacity_ - oldest);
  track_term_modes(gone_, std::string_view(ring_.get() + oldest, first));
  track_term_modes(gone_, std::string_view(ring_.get(), n - first));
  held_ -= n;
}

void Scrollback::append(std::string_view bytes) {
  // What is written over leaves first, oldest byte first; then what of a longer append cannot
  // stay.
  const std::size_t room = capacity_ - held_;
  // With capacity_ 8 and held_ 6, an append of 5 pushes out 3; one of 10 pushes out all 6 and then
  // skips its own first 2.
  if (bytes.size() > room) leave(std::min(held_, bytes.size() - room));
  if (bytes.size() > capacity_) {
    const std::size_t skipped = bytes.size() - capacity_;
    track_term_modes(gone_, bytes.substr(0, skipped));
    pos_ = (pos_ + skipped) % capacity_;
    bytes.remove_prefix(skipped);
  }
  const std::size_t first = std::min(bytes.size(), capacity_ - pos_);
  std::memcpy(ring_.get() + pos_, bytes.data(), first);
  std::memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
  pos_ = (pos_ + bytes.size()) % capacity_;
  held_ += bytes.size();
}

std::string Scrollback::contents() const {
  const std::size_t start = (pos_ + capacity_ - held_) % capacity_;
  std::string out;
  out.reserve(held_);
  const std::size_t first = std::min(held_, capacity_ - start);
  out.append(ring_.get() + start, first);
  out.append(ring_.get(), held_ - first);
  return out;
}

std::string Scrollback::replay() const { return make_replay(gone_, contents()); }

Scrollback scrollback_new() { return Scrollback(); }

}  // namespace ovix
