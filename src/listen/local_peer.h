// Connections from this machine itself. `tailscale whois` names the person behind a tailnet
// address, and of this machine's own addresses it names the machine's owner, whichever user of the
// machine connected. So a connection whose peer address is one of this machine's (loopback, or an
// address of one of its interfaces, the tailnet address among them) is asked of the kernel first,
// before whois: it goes on only when the process that holds its connecting socket runs as this
// daemon's user (listen/socket_owner.h). Another user, or a socket that no process holds any more
// or that cannot be found, is refused with {"error":"not allowed"} as peers that are not admitted
// are, a "W" line in the log and a refusal in the audit log (rationed per actor, as every refusal
// is: here the actor is the uid, which a local user cannot change from one connection to the
// next as it can change the local address it connects from; the log lines are folded by the same
// key, "remote: refused local uid <uid> — folded: <n> more refusals this minute"):
//
//   log    remote: refused <address> — a local connection of uid <uid>, not this daemon's user
//          remote: refused <address> — a local connection of an unknown user
//   audit  actor "local uid <uid>" ("local uid unknown"), login "-", kind "local", op "refused",
//          ended "local connection from <address> of uid <uid>" ("... of an unknown user")
//
// Connections from other machines, and this daemon's user's own, go on to whois and the roster as
// any other.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include <asio/ip/tcp.hpp>

#include "listen/live_table.h"

namespace mox {

class ListenerServer;

namespace LocalPeer {

// The words of a refusal: the log message after "remote: refused <address> — ", and the audit
// entry's actor and ended.
struct Refusal {
  std::string log;
  std::string actor;
  std::string ended;
  bool operator==(const Refusal&) const = default;
};

// The decision on a connection from `address`, which is one of this machine's own (`local`) or
// not, whose connecting socket is held by a process of `owner` (nothing: by no process, or it was
// not found), to a daemon that runs as `self`: nothing when it may go on, else its refusal.
std::optional<Refusal> judge(const std::string& address, bool local, std::optional<uid_t> owner,
                             uid_t self);

// Decides on `connection` from `peer` (whose address text is `address`) with the server's
// settings (its own addresses, the kernel's socket owner, its uid), and when it is refused,
// refuses it. Whether it may go on to admission. On q().
bool screen(ListenerServer& server, const LiveTable::Connection& connection,
            const asio::ip::tcp::endpoint& peer, const std::string& address);

}  // namespace LocalPeer
}  // namespace mox
