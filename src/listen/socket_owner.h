// What the kernel knows of a TCP connection that came from this machine itself. `tailscale whois`
// names the person behind a tailnet address, so a connection from one of this machine's own
// addresses is named as this machine's owner, whoever on the machine made it. Only the kernel can
// tell who did: every socket carries the uid of the process that created it.
//
//   - isOwnAddress: whether an address is this machine's: loopback (127.0.0.0/8, ::1, and their
//     IPv4-mapped IPv6 forms) or one of the addresses given (its interfaces', read afresh with
//     interfaceAddresses()).
//   - the connecting socket of a connection (peer, ours) is the one whose local end is the peer's
//     address and port and whose remote end is ours. diag() asks NETLINK_SOCK_DIAG for exactly
//     that socket (inet_diag, one lookup in the kernel's connection table, whatever the number
//     of sockets); proc() reads the rows of /proc/net/tcp and tcp6, as many as there are sockets.
//     owner() asks diag() and reads proc() only when diag() cannot answer.
//
// A socket that no process holds any more (closed by its maker, or a time-wait remnant, which the
// kernel shows with uid 0) has no owner: nobody may be admitted on its behalf, not even a daemon
// that runs as root.
//
// No state; any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/tcp.hpp>

namespace mox::SocketOwner {

using Endpoint = asio::ip::tcp::endpoint;

// `address` without the IPv4-mapped IPv6 dress and without an interface scope.
asio::ip::address plain(const asio::ip::address& address);

// Whether `address` is loopback or one of `own` (compared plain).
bool isOwnAddress(const asio::ip::address& address, const std::vector<asio::ip::address>& own);

// The IPv4 and IPv6 addresses of this machine's interfaces, up or down; empty when they cannot be
// read.
std::vector<asio::ip::address> interfaceAddresses();

// A socket as the kernel shows it.
struct Socket {
  uid_t uid = 0;
  bool held = false;  // an open descriptor of some process refers to it (its inode is not 0)
  bool operator==(const Socket&) const = default;
};

// What one way of asking found: `answered` false when it could not ask (no NETLINK_SOCK_DIAG, no
// /proc); otherwise the connecting socket, or nothing when there is no such socket.
struct Lookup {
  bool answered = false;
  std::optional<Socket> socket;
};

// The connecting socket of (peer, ours) by NETLINK_SOCK_DIAG. The kernel answers "no such entry"
// both for a socket it does not have and for a protocol whose diagnostics it lacks (a module not
// loaded), so "no such entry" counts as an answer only when the same lookup finds our own end:
// this connection's socket, or the socket listening on `ours`.
Lookup diag(const Endpoint& peer, const Endpoint& ours);

// The connecting socket of (peer, ours) in `procNet`/tcp and `procNet`/tcp6.
Lookup proc(const Endpoint& peer, const Endpoint& ours, const std::string& procNet = "/proc/net");

// The connecting socket of (peer, ours) in the text of one /proc/net/tcp or tcp6 table.
std::optional<Socket> findInTable(std::string_view table, const Endpoint& peer,
                                  const Endpoint& ours);

// The uid of the process that holds the connecting socket of (peer, ours): diag(), then proc()
// when diag() could not answer. Nothing when no process holds it or it cannot be found.
std::optional<uid_t> owner(const Endpoint& peer, const Endpoint& ours);

}  // namespace mox::SocketOwner
