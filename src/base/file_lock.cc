#include "base/file_lock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace ovix::files {

Result<FileLock> FileLock::take(const std::string& path, mode_t mode) {
  const auto refused = [&path](int err) { return Error{"cannot lock " + path + ": " + error_text(err)}; };
  // Not blocking on a pipe someone put in its place; flock itself still waits.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return refused(errno);
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refused(errno);
  if (!S_ISREG(st.st_mode)) return refused(EINVAL);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return refused(errno);
  return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Closing the descriptor lets the lock go.
FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace ovix::files
