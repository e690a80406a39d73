#include "base/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"

namespace ovix::files {
namespace {

constexpr mode_t kLockMode = 0600;
// The pauses between tries of a lock held elsewhere when no close can be watched for: short at
// first, so that a lock let go soon is taken soon, then never longer than this, so that a long
// wait costs a few hundred wake-ups a second.
constexpr std::chrono::microseconds kFirstPause{100};
constexpr std::chrono::microseconds kLongestPause{2000};
// With a watch, a try at least this often all the same, for a lock let go without a close.
constexpr std::chrono::milliseconds kWatchedPause{50};

// An inotify instance of this thread's, kept for the thread's life: closing one that has held a
// watch costs milliseconds (the kernel waits out a grace period), longer than a save. -1 when
// none can be had.
int thread_inotify() {
  struct Instance {
    int fd = -1;
    pid_t pid = 0;
    ~Instance() {
      if (fd >= 0) ::close(fd);
    }
  };
  thread_local Instance instance;
  const pid_t pid = ::getpid();
  if (instance.pid != pid) {
    // One that a forked child inherited is its parent's too, which would read its events.
    if (instance.fd >= 0) ::close(instance.fd);
    instance.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    instance.pid = pid;
  }
  return instance.fd;
}

// Wakes a waiter when the lock file is closed in any process: a holder's lock goes with its last
// close of the file, so the waiter tries again at that moment, as a blocking flock would be woken,
// rather than at its next pause, when a busy holder has long taken the lock again. Without it, a
// process that saves one document over and over keeps a waiter out well past its patience.
class CloseWatch {
 public:
  // Watches the file open as `fd`, itself, not whatever its name leads to now.
  explicit CloseWatch(int fd) : inotify_(thread_inotify()) {
    if (inotify_ < 0) return;
    drain();  // what earlier watches left
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    watch_ = ::inotify_add_watch(inotify_, self.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;
  ~CloseWatch() {
    if (watch_ >= 0) ::inotify_rm_watch(inotify_, watch_);
  }

  bool watching() const { return watch_ >= 0; }

  // Returns when the file has been closed since the last call, or once `span` has passed.
  void wait(Monotonic::duration span) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd ready{inotify_, POLLIN, 0};
    ::ppoll(&ready, 1, &timeout, nullptr);
    drain();
  }

 private:
  void drain() const {
    char events[4096];
    while (::read(inotify_, events, sizeof events) > 0) {
    }
  }

  int inotify_;
  int watch_ = -1;
};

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

  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
  if (errno != EWOULDBLOCK && errno != EINTR) return refused(error_text(errno));
  // Held elsewhere. The watch starts before the next try, so that a close between the two is
  // not missed.
  const Monotonic::time_point deadline = Monotonic::now() + patience;
  const CloseWatch closes(fd);
  std::chrono::microseconds pause = kFirstPause;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return refused(error_text(errno));
    const Monotonic::time_point now = Monotonic::now();
    if (now >= deadline) return refused("held by another process for " + seconds_text(patience) + " s");
    if (closes.watching()) {
      closes.wait(std::min<Monotonic::duration>(kWatchedPause, deadline - now));
    } else {
      std::this_thread::sleep_for(std::min<Monotonic::duration>(pause, deadline - now));
      pause = std::min(pause * 2, kLongestPause);
    }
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
