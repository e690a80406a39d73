// What an admitted remote viewer may ask, in one table: each request's op, and who handles it for
// a person's grant and for an agent machine's (a grant whose login begins with "tag:").
//
//   op        a person                                  an agent machine
//   "list"    the session list (listen/session_list.h)  the same
//   "attach"  the attach bridge (listen/attach_bridge.h) refused: "agents follow the digest"
//   "follow"  the follow stream (listen/follow_stream.h) the same, always as digest lines
//
// An attach or follow of a session that is not live, or that the grant may not open, is answered
// {"error":"no session <id>"}; the two are not told apart. The agent's attach is logged and, but
// for an owner's grant, audited ("refused-attach"). No line, or a line that is no valid request,
// is answered with the bad-request error; but for an owner's grant it is logged and audited
// ("refused", rationed per actor) with the op word it asked for ("unparsed" when none can be
// read). A peer may ask either as often as it likes, so their log lines are rationed per address
// (ListenerServer::peerLog).
//
// On q().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "listen/live_table.h"

namespace mox {

class ListenerServer;

// One valid request of an admitted peer.
struct Asked {
  ListenerServer& server;
  const LiveTable::Connection& connection;
  const RemoteViewer::Request& request;
  const RemoteViewer::Peer& peer;
  const Access::Grant& grant;
  const std::string& address;  // the peer's
  std::string actor;           // Access::actor of the peer and the grant
};

using RequestHandler = void (*)(const Asked& asked);

struct RequestKind {
  std::string_view op;
  RequestHandler person;
  RequestHandler agent;
};

// The table's entry for `op`; null for an op it does not know.
const RequestKind* findRequest(std::string_view op);

// Handles the request `line` of an admitted peer at `address` (nothing: no whole line came in
// time).
void dispatchRequest(ListenerServer& server, const LiveTable::Connection& connection,
                     const std::string& address, const std::optional<std::string>& line,
                     const RemoteViewer::Peer& peer, const Access::Grant& grant);

}  // namespace mox
