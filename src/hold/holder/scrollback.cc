#include "hold/holder/scrollback.h"

#include <algorithm>
#include <cstring>

#include "rude/replay_filter.h"

namespace ovix {

Scrollback::Scrollback() : ring_(new char[kCapacity]) {}

void Scrollback::append(std::string_view bytes) {
  // Only the last kCapacity bytes of a longer append can survive it.
  if (bytes.size() >= kCapacity) {
    const std::size_t skipped = bytes.size() - kCapacity;
    pos_ = (pos_ + skipped) % kCapacity;
    bytes.remove_prefix(skipped);
  }
  const std::size_t first = std::min(bytes.size(), kCapacity - pos_);
  std::memcpy(ring_.get() + pos_, bytes.data(), first);
  std::memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
  pos_ = (pos_ + bytes.size()) % kCapacity;
  held_ = std::min(kCapacity, held_ + bytes.size());
}

std::string Scrollback::last(std::size_t n) const {
  const std::size_t start = (pos_ + kCapacity - n) % kCapacity;
  std::string out;
  out.reserve(n);
  const std::size_t first = std::min(n, kCapacity - start);
  out.append(ring_.get() + start, first);
  out.append(ring_.get(), n - first);
  return out;
}

std::string Scrollback::contents() const { return last(std::min(held_, kSize)); }

std::string Scrollback::replay() const {
  const std::string kept = last(held_);
  return filter_replay(kept, held_ - std::min(held_, kSize));
}

Scrollback scrollback_new() { return Scrollback(); }

}  // namespace ovix
