/*
 * Input gathers in one buffer that outlives each call, so bytes read past a line feed are kept and
 * served to the next call before the pipe is read again.
 */
#include "hold/lanes/line_reader.h"

#include "base/files.h"
#include "base/utf8.h"

namespace ovix {

LineReader line_reader_new(int fd) { return LineReader(fd); }

std::optional<std::string> LineReader::next_line(Monotonic::time_point deadline) {
  for (;;) {
    // Only what came since the last look: a long line arrives over many reads.
    const std::size_t nl = buffer_.find('\n', searched_);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      searched_ = 0;
      if (line.ends_with('\r')) line.pop_back();
      if (!utf8::is_valid(line)) return std::nullopt;
      return line;
    }
    searched_ = buffer_.size();
    // The cap is tested only while no line feed is in sight. Text left without a line feed when
    // the output ends is not returned as a line.
    if (buffer_.size() > kLineReaderCap || !fill(deadline)) return std::nullopt;
  }
}

bool LineReader::fill(Monotonic::time_point deadline) {
  switch (files::read_some_by(fd_, deadline, buffer_)) {
    case files::ReadSome::data: return true;
    case files::ReadSome::deadline: timed_out_ = true; return false;
    case files::ReadSome::end: return false;
  }
  return false;
}

}  // namespace ovix
