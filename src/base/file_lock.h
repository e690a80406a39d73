// An exclusive lock on a lock file (flock), held while the value lives: one holder at a time, in
// any process or thread, does the read-modify-write of the file that the lock file guards. The
// lock file is made when missing (never through a symbolic link) and never removed: a removed
// lock file would let a waiter lock the old file while a newcomer locks a new one.
//
// A value has one owner; any thread.
#pragma once

#include <string>

#include <sys/types.h>

#include "base/result.h"

namespace ovix::files {

class FileLock {
 public:
  // Waits until the lock on `path` is this value's. A lock file made now gets `mode` less the
  // umask (it holds nothing). An Error says "cannot lock <path>: <reason>".
  static Result<FileLock> take(const std::string& path, mode_t mode);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ovix::files
