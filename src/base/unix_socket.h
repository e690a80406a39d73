// Unix stream sockets by path. An address holds at most 103 bytes of path (the smallest limit
// among the systems peers run on): a longer path is refused, never cut, because a cut path would
// name another socket.
#pragma once

#include <optional>
#include <string_view>

#include <sys/types.h>
#include <sys/un.h>

namespace ovix {

inline constexpr std::size_t kMaxSocketPath = 103;

// The address of `path`; nothing when it is empty, longer than kMaxSocketPath bytes or holds a
// NUL byte.
std::optional<sockaddr_un> unix_address(std::string_view path);

// A new close-on-exec stream socket connected to `path`, or -1 (errno set; ENAMETOOLONG for a
// path the address cannot hold). `socket_flags` are added to the socket's type: with
// SOCK_NONBLOCK the connect never waits, and a listener whose backlog is full fails it with
// EAGAIN instead of holding the caller.
int connect_unix(std::string_view path, int socket_flags = 0);

// Whether the process at the other end of a connected Unix socket runs as this process's user
// (SO_PEERCRED). A client asks before it sends anything, so keys never go to a socket that
// another user put in place.
bool peer_is_own_user(int fd);

// The process id of the process at the other end of a connected Unix socket (SO_PEERCRED): for
// a client's connection, the process that listens. Nothing when the kernel cannot say.
std::optional<pid_t> peer_pid(int fd);

// Sends all of `bytes` on a blocking socket, continuing partial sends, with MSG_NOSIGNAL so a
// vanished peer is an error and never a signal. False at the first send that makes no progress.
bool send_all(int fd, std::string_view bytes);

// Whether the peer of a connected stream socket has hung up: closed its end, or shut down its
// writing, even while what it sent before still waits to be read. Never waits.
bool peer_hung_up(int fd);

}  // namespace ovix
