// A document's lock held by another process, for tests of what waits for it: a forked child takes
// the lock, says so, and keeps it until the object goes (or a minute passes, so that a test that
// goes wrong does not leave it behind for good).
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/file_lock.h"

namespace ovix::test {

class HeldLock {
 public:
  explicit HeldLock(const std::string& document) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const auto lock = files::FileLock::take(document);
      if (!lock.ok()) ::_exit(1);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      pollfd wait{release[0], POLLIN, 0};
      ::poll(&wait, 1, 60'000);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~HeldLock() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // Whether the child holds the lock now.
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

}  // namespace ovix::test
