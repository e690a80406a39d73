#include "hold/holder/scrollback.h"

#include <algorithm>
#include <cstring>

namespace ovix {

Scrollback::Scrollback() : ring_(new char[kSize]) {}

void Scrollback::append(std::string_view bytes) {
  // Only the last kSize bytes of a longer append can survive it.
  if (bytes.size() >= kSize) {
    const std::size_t skipped = bytes.size() - kSize;
    pos_ = (pos_ + skipped) % kSize;
    bytes.remove_prefix(skipped);
    wrapped_ = true;
  }
  const std::size_t first = std::min(bytes.size(), kSize - pos_);
  std::memcpy(ring_.get() + pos_, bytes.data(), first);
  std::memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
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

}  // namespace ovix
