// The terminal output kept for viewers that join later: the last 1 MiB, sent to a new viewer,
// oldest byte first, as one 'o' frame, as the replay (replay_filter.h) makes it: the state the
// output had reached where the kept bytes begin, then of those bytes only what draws.
//
// That state is followed as bytes leave the ring: each byte written over is first read by a
// tracker of the modes (term_modes.h), which so always stands at the ring's oldest byte, and a
// replay copies it. A session that has printed less than the ring holds costs nothing for it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "rude/term_modes.h"

namespace ovix {

class Scrollback {
 public:
  static constexpr std::size_t kSize = 1u << 20;  // 1,048,576 bytes: what a viewer is replayed

  // A ring of `size` bytes (kSize for the holder; smaller ones serve tests).
  explicit Scrollback(std::size_t size = kSize);

  void append(std::string_view bytes);
  // The last kSize bytes written (all of them while fewer), oldest byte first.
  std::string contents() const;
  // What a new viewer is sent: the replay of contents().
  std::string replay() const;
  bool empty() const { return held_ == 0; }

 private:
  // Bytes that leave the ring: the tracker reads them before they are written over.
  void leave(std::size_t n);

  std::size_t capacity_;
  // Allocated at once but touched only as output arrives, so a quiet session costs no memory.
  std::unique_ptr<char[]> ring_;
  std::size_t pos_ = 0;   // where the next byte goes
  std::size_t held_ = 0;  // bytes in the ring: all written, up to capacity_
  TermModeTracker gone_;  // has read every byte that left the ring
};

// The holder's output ring: empty.
Scrollback scrollback_new();

}  // namespace ovix
