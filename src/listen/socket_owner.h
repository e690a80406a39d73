// What the kernel knows of a TCP connection that came from this machine itself. `tailscale whois`
// names the person behind a tailnet address, so a connection from one of this machine's own
// addresses is named as this machine's owner, whoever on the machine made it. Only the kernel can
// tell who did: every socket carries the uid of the process that created it.
//
//   - isOwnAddress: whether an address is this machine's: loopback (127.0.0.0/8, ::1, and their
//     IPv4-mapped IPv6 forms) or one of the addresses given (its interfaces', from
//     Kernel::interfaceAddresses()).
//   - the connecting socket of a connection (peer, ours) is the one whose local end is the peer's
//     address and port and whose remote end is ours. Kernel::diag() asks NETLINK_SOCK_DIAG for
//     exactly that socket (inet_diag, one lookup in the kernel's connection table, whatever the
//     number of sockets); proc() reads the rows of /proc/net/tcp and tcp6, as many as there are
//     sockets, and walks the kernel's whole table to print them. Kernel::owner() asks diag() and
//     reads proc() only when diag() cannot answer.
//
// A socket that no process holds any more (closed by its maker, or a time-wait remnant, which the
// kernel shows with uid 0) has no owner: nobody may be admitted on its behalf, not even a daemon
// that runs as root.
//
// The same tables tell who holds a port that the daemon cannot bind: the listening socket on
// that address and port, or on that port of every address (0.0.0.0, or :: which takes IPv4
// connections too), and the uid of the process that made it. Kernel::listeners() asks
// NETLINK_SOCK_DIAG for the listening sockets (few on any machine), listenersInTable() reads
// them from a /proc/net/tcp or tcp6 table, and holderOf() picks the one that holds the address.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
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

// The connecting socket of (peer, ours) in `procNet`/tcp and `procNet`/tcp6.
Lookup proc(const Endpoint& peer, const Endpoint& ours, const std::string& procNet = "/proc/net");

// The connecting socket of (peer, ours) in the text of one /proc/net/tcp or tcp6 table.
std::optional<Socket> findInTable(std::string_view table, const Endpoint& peer,
                                  const Endpoint& ours);

// A listening socket as the kernel shows it: the uid of its maker and where it listens.
struct Listening {
  uid_t uid = 0;
  Endpoint at;
  bool operator==(const Listening&) const = default;
};

// What asking for the holder of a port found: `answered` false when the kernel could not be
// asked; otherwise the listening socket that holds it, or nothing when none does.
struct HolderLookup {
  bool answered = false;
  std::optional<Listening> holder;
  bool operator==(const HolderLookup&) const = default;
};

// Of `listening`, the socket that keeps `wanted` from being bound: one on the same address and
// port, else one on that port of every IPv4 address, else of every IPv6 address (or on the
// IPv4-mapped form of the address). Nothing when none is on that port.
std::optional<Listening> holderOf(const std::vector<Listening>& listening, const Endpoint& wanted);

// The listening sockets on `port` in the text of one /proc/net/tcp or tcp6 table.
std::vector<Listening> listenersInTable(std::string_view table, std::uint16_t port);

// The kernel asked through netlink sockets that are kept open from one question to the next:
// making and closing them would cost more than the questions. Any thread; one question at a time.
class Kernel {
 public:
  Kernel() = default;
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // The IPv4 and IPv6 addresses of this machine's interfaces (on a point-to-point link, our
  // end's), up or down; empty when they cannot be read. They are read (one RTM_GETADDR request:
  // getifaddrs would ask for every link as well, at three times the cost) at the first call and
  // again only after the kernel has told that an address came or went, which it tells as it adds
  // or removes the address: a reading per connection would cost more than the rest of the check.
  std::vector<asio::ip::address> interfaceAddresses();

  // The connecting socket of (peer, ours) by NETLINK_SOCK_DIAG. The kernel answers "no such
  // entry" both for a socket it does not have and for a protocol whose diagnostics it lacks (a
  // module not loaded), so "no such entry" counts as an answer only when the same lookup finds
  // our own end: this connection's socket, or the socket listening on `ours`.
  Lookup diag(const Endpoint& peer, const Endpoint& ours);

  // The uid of the process that holds the connecting socket of (peer, ours): diag(), then proc()
  // when diag() could not answer. Nothing when no process holds it or it cannot be found.
  std::optional<uid_t> owner(const Endpoint& peer, const Endpoint& ours);

  // The listening sockets on `port`, IPv4 and IPv6, by NETLINK_SOCK_DIAG; nothing when it
  // cannot be asked.
  std::optional<std::vector<Listening>> listeners(std::uint16_t port);

  // Who holds `wanted` (an address and port that could not be bound): listeners(), or the rows
  // of /proc/net/tcp and tcp6 when the kernel cannot be asked so, and holderOf() of them.
  HolderLookup holder(const Endpoint& wanted, const std::string& procNet = "/proc/net");

 private:
  // Reads the addresses; clears stale_ when it could.
  std::vector<asio::ip::address> readAddresses();

  std::mutex mu_;
  // Each made on first use; -1 until then, or when it cannot be made.
  int diag_ = -1;     // NETLINK_SOCK_DIAG
  int route_ = -1;    // NETLINK_ROUTE
  int changes_ = -1;  // NETLINK_ROUTE, told of the addresses that come and go; without it the
                      // addresses are read at every call
  bool listening_ = false;  // changes_ was tried
  std::uint32_t seq_ = 0;   // the sequence number of the last request
  bool stale_ = true;       // addresses_ is to be read again
  std::vector<asio::ip::address> addresses_;
};

}  // namespace mox::SocketOwner
