// Reads a tool's output pipe one line at a time, for a verb that talks to a tool it started
// itself and waits for its answer (models reads a codex app-server this way). The holder's own
// lanes do not use it: their output is read without blocking, in the holder's loop.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/clock.h"

namespace ovix {

// A line longer than this is not an answer a verb can use.
inline constexpr std::size_t kLineReaderCap = std::size_t{16} << 20;

class LineReader {
 public:
  // The next line without its "\n" or "\r\n". Nothing at the end of the output, after a failed
  // read, for a line that is not UTF-8 or longer than kLineReaderCap, and once `deadline` has
  // passed (timed_out then says so).
  std::optional<std::string> next_line(Monotonic::time_point deadline);

  bool timed_out() const { return timed_out_; }

 private:
  friend LineReader line_reader_new(int fd);
  explicit LineReader(int fd) : fd_(fd) {}

  bool fill(Monotonic::time_point deadline);

  int fd_;
  std::string buffer_;
  std::size_t searched_ = 0;  // the part of buffer_ known to hold no line feed
  bool timed_out_ = false;
};

// A reader over the pipe `fd`, which stays the caller's to close. It reads 8 KiB at a time.
LineReader line_reader_new(int fd);

}  // namespace ovix
