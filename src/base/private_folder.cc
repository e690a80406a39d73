#include "base/private_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/owned_fd.h"

namespace ovix {

namespace {

constexpr mode_t kPrivateMode = 0700;

}  // namespace

bool is_private_folder(const struct stat& st, uid_t owner) {
  return S_ISDIR(st.st_mode) && st.st_uid == owner && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Result<void> check_private_folder(std::string_view what, const std::string& path, bool missing_ok) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (missing_ok && errno == ENOENT) return {};
  } else if (is_private_folder(st, ::geteuid())) {
    return {};
  }
  return Error{std::string(what) + " " + path + ": not a private folder of yours"};
}

bool ensure_private_folder(std::string_view path) {
  if (path.empty()) return false;
  const std::string full(path);
  if (!files::make_dirs(full, kPrivateMode).ok()) return false;
  return check_private_folder("", full).ok();
}

KeptFolder keep_private_folder(std::string_view path) {
  if (path.empty()) return KeptFolder::unusable;
  const std::string full(path);
  if (!files::make_dirs(full, kPrivateMode).ok()) return KeptFolder::unusable;
  // The folder that is checked is the one that is changed: a link is not followed, and the
  // mode is set through the open folder.
  const OwnedFd folder(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0) return KeptFolder::unusable;
  if (is_private_folder(st, ::geteuid())) return KeptFolder::ready;
  // Only the write bits of others may be taken away: a link, a file or another user's folder
  // stays refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return KeptFolder::unusable;
  return ::fchmod(folder.fd, kPrivateMode) == 0 ? KeptFolder::tightened : KeptFolder::unusable;
}

}  // namespace ovix
