// The file a process runs, from /proc/<pid>/exe. The link names that file even once it has been
// replaced or removed since the process started it, and opening the link opens that very file;
// both need the right to look into the process (this user's, and not shielded from it).
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ovix {

// A file by device and inode: the same file under any name, and told apart from a copy.
struct ExecutableKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const ExecutableKey&) const = default;
};

// "/proc/<pid>/exe": the link to process `pid`'s program file, to open or read.
std::string executable_link(pid_t pid);

// The file process `pid` runs; nothing when it cannot be read (the process has gone, is a kernel
// thread, or is not ours to look into).
std::optional<ExecutableKey> executable_key(pid_t pid);

// The path process `pid` was started from, as the system names it (" (deleted)" after a file
// that has been removed since); nothing when it cannot be read.
std::optional<std::string> executable_path(pid_t pid);

}  // namespace ovix
