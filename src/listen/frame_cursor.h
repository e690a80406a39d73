// Where a relayed stream of holder frames stands: between two frames, inside a header, or inside
// a payload. A frame is its kind byte, a four-byte big-endian payload length, then the payload
// (rude/frame.h). Only the lengths are read; no byte is copied or kept.
//
// A plain value; one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mox {

class FrameCursor {
 public:
  bool atBoundary() const { return header_ == 0 && remaining_ == 0; }

  // Moves past `bytes`.
  void advance(std::string_view bytes) { (void)consume(bytes, false); }

  // How many leading bytes of `bytes` end the frame under way: all of them when they do not reach
  // its end; 0 at a boundary.
  std::size_t toBoundary(std::string_view bytes) const;

 private:
  // Consumes `bytes`, stopping at the first boundary reached when `stopAtBoundary`; the count
  // consumed.
  std::size_t consume(std::string_view bytes, bool stopAtBoundary);

  std::size_t header_ = 0;    // header bytes seen of the frame under way
  std::uint64_t length_ = 0;  // its length so far
  std::uint64_t remaining_ = 0;
};

}  // namespace mox
