/*
 * Reads byte ranges from a descriptor that is opened once and closed with the object. The size
 * taken at opening caps later reads, so bytes added afterwards are seen only through a new object.
 */
#include "core/transcript/positional_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mox {

PositionalFile::PositionalFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

PositionalFile::~PositionalFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool PositionalFile::read_at(std::uint64_t offset, std::size_t n, std::string& out) const {
  // With a size of 100, asking for 50 bytes at 90 reads 10; an offset at or past the size reads
  // none and still succeeds.
  if (size_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *size_ > offset ? *size_ - offset : 0));
  const std::size_t start = out.size();
  out.resize(start + n);
  std::size_t got = 0;
  bool ok = true;
  while (got < n) {
    const std::uint64_t at = offset + got;
    if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
    const ssize_t r = ::pread(fd_, out.data() + start + got, n - got, static_cast<off_t>(at));
    if (r < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // The file has shrunk since it was opened; this ends the read early but is no failure.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  // Cuts off the part of the enlarged buffer that was not filled, on failure too.
  out.resize(start + got);
  return ok;
}

}  // namespace mox
