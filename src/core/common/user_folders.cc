#include "core/common/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/owned_fd.h"

namespace mox {

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

namespace {

// Makes every missing level of `full`, each 0700, from the top down; one that exists is left as
// it is.
bool make_levels(const std::string& full) {
  for (std::size_t slash = full.find('/', 1); ; slash = full.find('/', slash + 1)) {
    const std::string level = full.substr(0, slash);
    if (!level.empty() && level.back() != '/' && ::mkdir(level.c_str(), 0700) != 0 &&
        errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

bool ensure_private_folder(std::string_view path) {
  if (path.empty()) return false;
  const std::string full(path);
  if (!make_levels(full)) return false;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

KeptFolder keep_private_folder(std::string_view path) {
  if (path.empty()) return KeptFolder::unusable;
  const std::string full(path);
  if (!make_levels(full)) return KeptFolder::unusable;
  // The folder that is checked is the one that is changed: a link is not followed, and the
  // mode is set through the open folder.
  const ovix::OwnedFd folder(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    return KeptFolder::unusable;
  }
  if ((st.st_mode & 022) == 0) return KeptFolder::ready;
  return ::fchmod(folder.fd, 0700) == 0 ? KeptFolder::tightened : KeptFolder::unusable;
}

std::string parent_folder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace mox
