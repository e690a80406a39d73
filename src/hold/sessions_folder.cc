/*
 * Accepts a sessions folder on the strength of one lstat; every failed test gives the same error,
 * and only a missing folder can be excused.
 */
#include "hold/sessions_folder.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace ovix {

Result<void> check_private_folder(const std::string& path, bool missing_ok) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (missing_ok && errno == ENOENT) return {};
  } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    return {};
  }
  return Error{"sessions folder " + path + ": not a private folder of yours"};
}

}  // namespace ovix
