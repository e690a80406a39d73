#include "base/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"

namespace ovix::files {
namespace {

constexpr mode_t kLockMode = 0600;
// The pauses between tries of a lock held elsewhere: short at first, so that a lock let go soon
// is taken soon, then never longer than this, so that a waiter still finds the moment a busy
// holder lets go between two of its saves, and a long wait costs a few hundred wake-ups a second.
constexpr std::chrono::microseconds kFirstPause{100};
constexpr std::chrono::microseconds kLongestPause{2000};

// A regular file of this user's: the only kind of lock file that only this user can hold.
bool ours(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == ::geteuid(); }

// "10" for ten seconds, "0.2" for 200 ms.
std::string seconds_text(std::chrono::milliseconds span) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(span.count()) / 1000);
  return ec == std::errc() ? std::string(text, end) : std::to_string(span.count() / 1000);
}

}  // namespace

Result<FileLock> FileLock::take(const std::string& path, std::chrono::milliseconds patience) {
  const std::string lock_path = path + ".lock";
  const auto refused = [&path](const std::string& reason) { return Error{"cannot lock " + path + ": " + reason}; };
  // Not held up by a pipe put in its place: the open does not wait for a writer.
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kLockMode);
  if (fd < 0) {
    const int err = errno;
    // A link (ELOOP), a folder (EISDIR), another user's file this user may not open (EACCES).
    struct stat st {};
    if (::lstat(lock_path.c_str(), &st) == 0 && !ours(st)) return refused("the lock file is not ours");
    return refused(error_text(err));
  }
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refused(error_text(errno));
  if (!ours(st)) return refused("the lock file is not ours");
  // Earlier versions made some lock files readable by others, who could open and hold them. One
  // that stays so (the narrowing failed) is used all the same: a holder is waited for only so long.
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, kLockMode);

  const Monotonic::time_point deadline = Monotonic::now() + patience;
  std::chrono::microseconds pause = kFirstPause;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return refused(error_text(errno));
    const Monotonic::time_point now = Monotonic::now();
    if (now >= deadline) return refused("held by another process for " + seconds_text(patience) + " s");
    std::this_thread::sleep_for(std::min<Monotonic::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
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
