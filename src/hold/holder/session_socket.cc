/*
 * Creates the listening socket under a temporary name and moves it into place, recording the
 * device and inode that later tell whether the path still names it.
 */
#include "hold/holder/session_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unix_socket.h"

namespace ovix {

Result<BoundSocket> bind_session_socket(const std::string& path) {
  // A file left at this name would make bind fail with EADDRINUSE, so it is removed first.
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  const auto address = unix_address(tmp);
  BoundSocket bound;
  bound.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bound.fd < 0) return Error{"cannot listen on " + tmp};
  // The flag made is true only once bind has created the file, so a failed bind unlinks nothing.
  const auto fail = [&](std::string message, bool made) -> Error {
    if (made) ::unlink(tmp.c_str());
    ::close(bound.fd);
    return Error{std::move(message)};
  };
  if (!address || ::bind(bound.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail("cannot listen on " + tmp, false);
  }
  if (::listen(bound.fd, 4) != 0) return fail("cannot listen on " + tmp, true);
  ::chmod(tmp.c_str(), 0600);
  struct stat st {};
  // Read before the rename, which keeps device and inode; afterwards another file could already
  // stand at path.
  if (::lstat(tmp.c_str(), &st) != 0) return fail("cannot listen on " + tmp, true);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail("cannot move the socket into place at " + path, true);
  }
  bound.dev = st.st_dev;
  bound.ino = st.st_ino;
  return bound;
}

bool socket_path_holds(const std::string& path, const BoundSocket& bound) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == bound.dev &&
         st.st_ino == bound.ino;
}

}  // namespace ovix
