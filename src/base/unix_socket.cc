/*
 * Builds a checked socket address, connects to it, and answers questions about the peer or sends
 * to it over the resulting descriptor. The caller owns and closes a descriptor that connect_unix
 * returns. Connecting, sending and polling start again when a signal interrupts them.
 */
#include "base/unix_socket.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ovix {

std::optional<sockaddr_un> unix_address(std::string_view path) {
  if (path.empty() || path.size() > kMaxSocketPath || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Zeroed first, with room beyond the longest path allowed, so the path copied without its
  // terminator still ends in a NUL.
  sockaddr_un addr{};
  static_assert(sizeof addr.sun_path > kMaxSocketPath);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

int connect_unix(std::string_view path, int socket_flags) {
  const auto addr = unix_address(path);
  if (!addr) {
    // An empty path or one holding a NUL gets this errno as well.
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | socket_flags, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close may overwrite errno, which must still tell the caller why connect failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

namespace {

std::optional<ucred> peer_credentials(int fd) {
  ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return std::nullopt;
  }
  return peer;
}

}  // namespace

bool peer_is_own_user(int fd) {
  const std::optional<ucred> peer = peer_credentials(fd);
  return peer && peer->uid == ::geteuid();
}

std::optional<pid_t> peer_pid(int fd) {
  const std::optional<ucred> peer = peer_credentials(fd);
  // The kernel reports 0 for a peer that this process's PID namespace cannot see.
  if (!peer || peer->pid <= 0) return std::nullopt;
  return peer->pid;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool peer_hung_up(int fd) {
  // POLLRDHUP is raised by the peer's shutdown itself, whatever still waits before the end.
  pollfd p{fd, POLLRDHUP, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace ovix
