// The session's listening socket at its path. It is bound under `<path>.tmp` and renamed into
// place, so a client never finds a path that names a socket not yet listening. The holder keeps
// the identity of the file it put there: a cleaner of /tmp that deletes it, or anything that
// comes to stand at the path instead, would leave the live holder unreachable for good, so the
// loop binds a fresh socket there when the path stops naming its own.
#pragma once

#include <string>

#include <sys/types.h>

#include "base/result.h"

namespace ovix {

struct BoundSocket {
  int fd = -1;  // listening, close-on-exec, blocking
  dev_t dev = 0;
  ino_t ino = 0;  // of the file at the path once renamed there
};

// Binds and listens on `path` through `<path>.tmp` and a rename (mode 0600). The Error names the
// step that failed; nothing is left at `<path>.tmp` then, and the socket is closed.
Result<BoundSocket> bind_session_socket(const std::string& path);

// Whether the file at `path` is still the one `bound` put there (lstat: same device and inode).
bool socket_path_holds(const std::string& path, const BoundSocket& bound);

}  // namespace ovix
