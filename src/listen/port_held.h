// Why the listener does not serve when its port is taken. Another account of this machine can
// listen on the tailnet address and port (or on that port of every address) whenever this daemon
// is not bound: at boot, while it waits for its address, during a restart. Peers that connect
// then reach that program and take it for this one, so the reason names who holds the port, for
// the log, `status` and the operator's terminal:
//
//   port 7475 on 100.64.0.1 is held by uid 1001
//   port 7475 on 100.64.0.1 is held by uid 1001 (listening on 0.0.0.0:7475)   a wildcard holder
//   port 7475 on 100.64.0.1 is in use, but by no listening socket the kernel shows (its owner
//     cannot be found)
//   port 7475 on 100.64.0.1 is in use, and its owner cannot be found (the kernel's socket
//     tables cannot be read)
//
// The daemon cannot take the port back; it tries again at every tick and serves once it is free.
#pragma once

#include <cstdint>
#include <string>

#include "listen/socket_owner.h"

namespace mox::PortHeld {

// The reason for `address`:`port`, which could not be bound, from what the kernel said of it.
std::string reason(const std::string& address, std::uint16_t port,
                   const SocketOwner::HolderLookup& lookup);

}  // namespace mox::PortHeld
