/*
 * Steps through a byte stream by counting down payload lengths, carrying a half-seen header or
 * payload over from one call to the next.
 */
#include "listen/frame_cursor.h"

#include <algorithm>

#include "rude/frame.h"

namespace mox {

std::size_t FrameCursor::toBoundary(std::string_view bytes) const {
  if (atBoundary()) return 0;
  // The scan runs on a copy, so asking does not move the cursor.
  FrameCursor copy = *this;
  return copy.consume(bytes, true);
}

std::size_t FrameCursor::consume(std::string_view bytes, bool stopAtBoundary) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (remaining_ > 0) {
      const std::uint64_t take = std::min<std::uint64_t>(remaining_, bytes.size() - at);
      remaining_ -= take;
      at += static_cast<std::size_t>(take);
    } else {
      // A header byte: the kind first, then the four bytes of the big-endian length.
      if (header_ > 0) length_ = (length_ << 8) | static_cast<unsigned char>(bytes[at]);
      ++header_;
      ++at;
      if (header_ == ovix::kFrameHeaderSize) {
        remaining_ = length_;
        header_ = 0;
        length_ = 0;
      }
    }
    // Checked after header bytes too: a frame of length 0 ends with its header.
    if (stopAtBoundary && atBoundary()) break;
  }
  return at;
}

}  // namespace mox
