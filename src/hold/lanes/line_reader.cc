#include "hold/lanes/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/utf8.h"

namespace ovix {

LineReader line_reader_new(int fd) { return LineReader(fd); }

std::optional<std::string> LineReader::next_line(Monotonic::time_point deadline) {
  for (;;) {
    const std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (line.ends_with('\r')) line.pop_back();
      if (!utf8::is_valid(line)) return std::nullopt;
      return line;
    }
    if (buffer_.size() > kLineReaderCap || !fill(deadline)) return std::nullopt;
  }
}

bool LineReader::fill(Monotonic::time_point deadline) {
  char buf[8192];
  for (;;) {
    const auto now = Monotonic::now();
    if (now >= deadline) {
      timed_out_ = true;
      return false;
    }
    pollfd p{fd_, POLLIN, 0};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000))) <= 0) continue;
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace ovix
