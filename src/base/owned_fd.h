// An open descriptor that is closed when it goes, so that every way out of a function that
// opened a file closes it. Not copyable; one owner.
#pragma once

#include <unistd.h>

namespace ovix {

struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int value) : fd(value) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace ovix
