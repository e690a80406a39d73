// Where the kernel shows a process: /proc/<pid>, and the files in it. One spelling of the path
// for every reader of a process's files (its state, arguments, environment, program, folder).
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ovix {

// "/proc/<pid>", or "/proc/<pid>/<file>" when `file` is given.
inline std::string proc_path(pid_t pid, std::string_view file = {}) {
  std::string path = "/proc/" + std::to_string(pid);
  if (!file.empty()) {
    path += '/';
    path += file;
  }
  return path;
}

}  // namespace ovix
