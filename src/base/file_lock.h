// A document's lock: an exclusive flock on the lock file "<path>.lock" beside the document at
// <path>, held while the value lives, so that one holder at a time, in any process or thread, does
// the read-modify-write of the document. The lock file holds nothing. It is made when missing
// (mode 0600, never through a symbolic link) and never removed: a removed lock file would let a
// waiter lock the old file while a newcomer locks a new one.
//
// A document may sit in a folder others can write to (a project's), and whoever can open the lock
// file can hold it. So only a regular file of this user's is locked (someone else's file, a link,
// a pipe or a folder at its name is refused, and nothing is made in its place), one of ours that
// others may open is narrowed to 0600, and a lock held elsewhere is waited for a bounded time only.
// A waiter wakes when the holder closes the lock file; a thread that has waited keeps one inotify
// descriptor open for the rest of its life for that.
//
// A value has one owner; any thread.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace ovix::files {

// How long a take waits for a lock that another process holds.
inline constexpr std::chrono::milliseconds kLockPatience = std::chrono::seconds(10);

class FileLock {
 public:
  // The lock of the document at `path`, once no one else holds it. An Error, the lock not taken:
  //   "cannot lock <path>: the lock file is not ours"
  //   "cannot lock <path>: held by another process for <patience in seconds> s"
  //   "cannot lock <path>: <reason>" (the lock file could not be opened or made)
  static Result<FileLock> take(const std::string& path, std::chrono::milliseconds patience = kLockPatience);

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
