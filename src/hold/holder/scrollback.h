// The terminal output kept for viewers that join later: the last 1 MiB, sent to a new viewer,
// oldest byte first, as one 'o' frame, without what would make the viewer's terminal answer or
// act outside its screen again (replay_filter.h): its answers would be typed into the session.
//
// The ring keeps a few KiB more than it replays. Once it has wrapped, the replay may begin
// inside an escape sequence; those bytes before it tell whether it does, so that a sequence left
// out that the replay's start cuts goes whole instead of showing its tail.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ovix {

class Scrollback {
 public:
  static constexpr std::size_t kSize = 1u << 20;  // 1,048,576 bytes: what a viewer is replayed
  // Kept before the replay, never sent. As long as the longest OSC string the escape reader
  // reads whole: the start of a sequence left out lies within it.
  static constexpr std::size_t kContext = 4096;

  Scrollback();

  void append(std::string_view bytes);
  // The last kSize bytes written (all of them while fewer), oldest byte first.
  std::string contents() const;
  // What a new viewer is sent: contents() filtered for the replay.
  std::string replay() const;
  bool empty() const { return held_ == 0; }

 private:
  static constexpr std::size_t kCapacity = kSize + kContext;

  // The last `n` bytes written (n at most held_), oldest first.
  std::string last(std::size_t n) const;

  // Allocated at once but touched only as output arrives, so a quiet session costs no memory.
  std::unique_ptr<char[]> ring_;
  std::size_t pos_ = 0;   // where the next byte goes
  std::size_t held_ = 0;  // bytes in the ring: all written, up to kCapacity
};

// The holder's output ring: empty.
Scrollback scrollback_new();

}  // namespace ovix
