// A file opened for reading at positions of the caller's choosing (pread), closed when the
// object goes: what the follow-side readers use to read a file that may grow, shrink or be
// replaced between two reads. The descriptor is close-on-exec. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mox {

class PositionalFile {
 public:
  explicit PositionalFile(const std::string& path);
  ~PositionalFile();
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The size when the file was opened; nothing when it could not be learned.
  std::optional<std::uint64_t> size() const { return size_; }

  // Appends up to `n` bytes read at `offset` to `out` (fewer at the end of the file, and never
  // more than the file held when it was opened, so a large `n` costs no large allocation); false
  // when a read fails, with what was read before the failure appended.
  bool read_at(std::uint64_t offset, std::size_t n, std::string& out) const;

 private:
  int fd_ = -1;
  std::optional<std::uint64_t> size_;
};

}  // namespace mox
