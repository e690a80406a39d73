#include "listen/port_held.h"

namespace mox::PortHeld {

std::string reason(const std::string& address, std::uint16_t port,
                   const SocketOwner::HolderLookup& lookup) {
  const std::string port_on = "port " + std::to_string(port) + " on " + address;
  if (!lookup.answered) {
    return port_on +
           " is in use, and its owner cannot be found (the kernel's socket tables cannot be read)";
  }
  if (!lookup.holder) {
    return port_on +
           " is in use, but by no listening socket the kernel shows (its owner cannot be found)";
  }
  std::string out = port_on + " is held by uid " + std::to_string(lookup.holder->uid);
  const asio::ip::address at = lookup.holder->at.address();
  if (SocketOwner::plain(at).to_string() != address) {
    const std::string host = at.is_v6() ? "[" + at.to_string() + "]" : at.to_string();
    out += " (listening on " + host + ":" + std::to_string(lookup.holder->at.port()) + ")";
  }
  return out;
}

}  // namespace mox::PortHeld
