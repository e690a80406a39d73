// The event lines a lane keeps for viewers that join late and for `replay`: the newest lines,
// oldest first, each numbered by the lane's `seq`. Every event the lane converts takes the next
// number and one place here, so the kept lines always have the numbers newest - size + 1 to
// newest, and a line is found by its number without storing it.
//
// Bounds: at most 2000 lines and 32 MiB of line bytes; the oldest lines go first. A line that
// cannot be kept (an event line that could not be written, or one larger than the byte bound on
// its own) still takes its number and its place, as an empty entry that is never handed out.
//
// A plain value owned by its lane; used from the holder's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

class EventRing {
 public:
  static constexpr std::size_t kMaxLines = 2000;
  static constexpr std::size_t kMaxBytes = std::size_t{32} << 20;

  EventRing() : EventRing(kMaxLines, kMaxBytes) {}
  EventRing(std::size_t max_lines, std::size_t max_bytes);

  // The number the next line gets: 1 for the first.
  std::uint64_t next_seq() const { return newest_ + 1; }
  // The number of the newest line; 0 before the first.
  std::uint64_t newest_seq() const { return newest_; }
  // The number of the oldest line kept; newest_seq() + 1 while none is.
  std::uint64_t oldest_seq() const { return newest_ - lines_.size() + 1; }
  // The line numbered `seq`, or the empty text when it is not kept (or could not be).
  std::string_view line(std::uint64_t seq) const;

  // Keeps `line` as the line numbered next_seq(), dropping the oldest lines past the bounds.
  // The empty line is an entry that is never handed out.
  void push(std::string line);

  // The kept lines numbered above `since`, oldest first, empty entries left out: every kept
  // line for 0, nothing for newest_seq() or above.
  std::vector<std::string> since(std::uint64_t since) const;

  std::size_t size() const { return lines_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t max_lines_;
  std::size_t max_bytes_;
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t newest_ = 0;
};

}  // namespace ovix
