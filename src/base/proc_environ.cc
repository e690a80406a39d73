/*
 * Reads the environ text whole and walks its NUL-ended entries in place, copying only the value
 * that is found.
 */
#include "base/proc_environ.h"

#include "base/files.h"
#include "base/proc_path.h"

namespace ovix {

std::optional<std::string> environ_value(std::string_view environ, std::string_view name) {
  while (!environ.empty()) {
    const std::size_t nul = environ.find('\0');
    const std::string_view entry = environ.substr(0, nul);
    // The size test keeps entry[name.size()] in range; the '=' test stops PATH from matching
    // "PATHEXT=x".
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    if (nul == std::string_view::npos) break;
    environ.remove_prefix(nul + 1);
  }
  return std::nullopt;
}

std::optional<std::string> read_environ(pid_t pid) {
  return files::read_all(proc_path(pid, "environ"));
}

}  // namespace ovix
