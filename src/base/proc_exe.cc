/*
 * Answers from one exe link either the identity of the program file or its path.
 */
#include "base/proc_exe.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/proc_path.h"

namespace ovix {

std::string executable_link(pid_t pid) { return proc_path(pid, "exe"); }

std::optional<ExecutableKey> executable_key(pid_t pid) {
  struct stat st {};
  // stat follows the link, so these numbers are the program file's.
  if (::stat(executable_link(pid).c_str(), &st) != 0) return std::nullopt;
  return ExecutableKey{st.st_dev, st.st_ino};
}

std::optional<std::string> executable_path(pid_t pid) { return files::link_target(executable_link(pid)); }

}  // namespace ovix
