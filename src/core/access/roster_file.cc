/*
 * Reads the roster through descriptors instead of repeated path lookups: the folder is opened and
 * checked first, then the file is opened relative to that descriptor, checked and read. The
 * outcome is a RosterText with text, with a reason, or with neither when nothing exists, and the
 * first failed check ends the read. Once both are open, the path serves only to word the reasons.
 */
#include "core/access/roster_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "base/owned_fd.h"
#include "base/private_folder.h"
#include "core/common/user_folders.h"

namespace mox::Access {

namespace {

RosterText ignored(std::string why) { return RosterText{"", std::move(why)}; }

RosterText unreadable(std::string_view path, int error) {
  return ignored(std::string(path) + " cannot be read: " + ovix::files::error_text(error));
}

}  // namespace

std::optional<std::string> untrustedFile(const struct stat& st, uid_t uid, std::string_view path) {
  const std::string p(path);
  if (!S_ISREG(st.st_mode)) return p + " is not a regular file";
  if (st.st_uid != uid) return p + " belongs to another user";
  // 022 is the write bit of group and of others: mode 0664 leaves 020 and is refused, 0644 leaves
  // 0 and passes.
  if ((st.st_mode & 022) != 0) return p + " may be written by group or others";
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > maxRosterBytes) {
    return p + " is larger than 1 MiB";
  }
  return std::nullopt;
}

std::optional<std::string> untrustedFolder(const struct stat& st, uid_t uid,
                                           std::string_view path) {
  if (!ovix::is_private_folder(st, uid)) {
    return std::string(path) + " is not a private folder of yours";
  }
  return std::nullopt;
}

RosterText readRoster(const std::string& path) {
  const std::string folder = parent_folder(path);
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

  const ovix::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.fd < 0) {
    if (errno == ENOENT) return {};
    // O_NOFOLLOW and O_DIRECTORY make open itself fail on a link or a non-folder, so these get the
    // same reason as a folder that fails the check below.
    if (errno == ELOOP || errno == ENOTDIR) return ignored(folder + " is not a private folder of yours");
    return unreadable(folder, errno);
  }
  struct stat st {};
  if (::fstat(dir.fd, &st) != 0) return unreadable(folder, errno);
  if (auto why = untrustedFolder(st, ::geteuid(), folder)) return ignored(std::move(*why));

  // Without blocking: a fifo planted under the name would otherwise wait for a writer.
  const ovix::OwnedFd file(::openat(dir.fd, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) return ignored(path + " is a symbolic link");
    return unreadable(path, errno);
  }
  // st is reused: from here it describes the file, no longer the folder.
  if (::fstat(file.fd, &st) != 0) return unreadable(path, errno);
  if (auto why = untrustedFile(st, ::geteuid(), path)) return ignored(std::move(*why));

  // The size was checked, but the file may grow while it is read: one byte past the bound is
  // enough to know.
  std::string text;
  char buffer[65536];
  // A file of exactly 1,048,576 bytes goes round once more, reads 0 and is returned whole; one
  // byte more ends the loop and the text is dropped.
  while (text.size() <= maxRosterBytes) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(path, errno);
    if (n == 0) return RosterText{std::move(text), ""};
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return ignored(path + " is larger than 1 MiB");
}

}  // namespace mox::Access
