#include "listen/local_peer.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "listen/listener_server.h"
#include "listen/socket_owner.h"

namespace mox::LocalPeer {

std::optional<Refusal> judge(const std::string& address, bool local, std::optional<uid_t> owner,
                             uid_t self) {
  if (!local || owner == self) return std::nullopt;
  if (!owner) {
    return Refusal{"a local connection of an unknown user", "local uid unknown",
                   "local connection from " + address + " of an unknown user"};
  }
  const std::string uid = std::to_string(*owner);
  return Refusal{"a local connection of uid " + uid + ", not this daemon's user",
                 "local uid " + uid, "local connection from " + address + " of uid " + uid};
}

bool screen(ListenerServer& server, const LiveTable::Connection& connection,
            const asio::ip::tcp::endpoint& peer, const std::string& address) {
  const ListenerServer::Settings& settings = server.settings();
  asio::error_code error;
  const asio::ip::tcp::endpoint ours = connection->local_endpoint(error);
  // The address the connection came to is this machine's whatever the interfaces say.
  std::vector<asio::ip::address> own = settings.interfaceAddresses();
  if (!error) own.push_back(ours.address());
  const bool local = SocketOwner::isOwnAddress(peer.address(), own);
  std::optional<uid_t> owner;
  if (local && !error) owner = settings.socketOwner(peer, ours);
  const std::optional<Refusal> refusal = judge(address, local, owner, settings.uid);
  if (!refusal) return true;
  // Folded by uid, as the audit is: a local user picks a new loopback address at will.
  server.peerLog(refusal->actor, "W", "remote: refused " + address + " \u2014 " + refusal->log);
  AccessAudit::Entry entry =
      server.auditTrail().entry("refused", refusal->actor, "-", settings.now());
  entry.kind = "local";
  entry.ended = refusal->ended;
  server.auditTrail().refusal(entry);
  ListenerServer::reply(connection, nlohmann::json{{"error", "not allowed"}});
  return false;
}

}  // namespace mox::LocalPeer
