/*
 * Finds the user's home, creates folder paths level by level and splits off parents. Failures come
 * back as an empty string or false, so callers must test the result before using it.
 */
#include "core/access/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mox {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

bool ensure_private_folder(std::string_view path) {
  if (path.empty()) return false;
  const std::string full(path);
  // Each level from the top down; one that exists is left as it is.
  for (std::size_t slash = full.find('/', 1); ; slash = full.find('/', slash + 1)) {
    const std::string level = full.substr(0, slash);
    // For "/a/b/" this makes "/a" and "/a/b" and skips the last level for its trailing slash.
    // EEXIST also comes back for a plain file, so the check at the end decides.
    if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace mox
