/*
 * Routes one request line from an admitted peer to its handler and answers the refusals.
 * dispatchRequest parses the line, takes the op from the parsed variant, finds the op's row in
 * kRequests and calls the person or agent column according to the grant. Handlers receive
 * everything through Asked; those that open a session go through openable first, and bad lines end
 * in refuse_bad_request. No state is kept here: sessions, rationed logs and the audit trail belong
 * to the server.
 */
#include "listen/requests.h"

#include <variant>

#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/access/access_audit.h"
#include "listen/listener_server.h"

namespace mox {
namespace {

// The op word of a bad request is cut to this many characters before it is filtered.
constexpr std::size_t kOpWordChars = 24;

constexpr std::string_view kAgentsFollow = "agents follow the digest";
constexpr std::string_view kAgentAttachRefusal =
    "agents follow the digest \u2014 {\"op\":\"follow\",\"id\":\"<8 hex>\"}; attach is for people";
constexpr std::string_view kBadRequest =
    "bad request \u2014 {\"op\":\"list\"}, {\"op\":\"attach\",\"id\":\"<8 hex>\"} or "
    "{\"op\":\"follow\",\"id\":\"<8 hex>\"}";
constexpr std::string_view kDash = " \u2014 ";

// The double braces build an object with one pair, so the text "no session ab" becomes
// {"error":"no session ab"}.
nlohmann::json error_object(std::string_view text) { return nlohmann::json{{"error", text}}; }

std::string project_of(const nlohmann::json& record) {
  return Access::projectOfCwd(ovix::json::text(record, "cwd").value_or(""));
}

// The record of a session the grant may open; nothing for an unknown session and for one the
// grant does not cover (the peer is not told which).
std::optional<nlohmann::json> openable(const Asked& asked, const std::string& id) {
  std::optional<nlohmann::json> record = asked.server.sessionList().record(id);
  if (!record || !Access::mayOpen(*record, asked.grant)) return std::nullopt;
  return record;
}

// Answers both of openable's empty results with the same text, which is what keeps an uncovered
// session indistinguishable from an unknown one.
void no_session(const Asked& asked, const std::string& id) {
  ListenerServer::reply(asked.connection, error_object("no session " + id));
}

void on_list(const Asked& asked) {
  asked.server.sessionList().list(asked.connection, asked.peer, asked.grant);
}

void on_attach(const Asked& asked) {
  // std::get throws on another alternative, so this handler may stand only in the row whose op
  // OpOf gives for Attach.
  const auto& attach = std::get<RemoteViewer::Attach>(asked.request);
  if (std::optional<nlohmann::json> record = openable(asked, attach.id)) {
    asked.server.attach(asked.connection, attach.id, asked.peer, asked.grant,
                        project_of(*record));
  } else {
    no_session(asked, attach.id);
  }
}

// Agents read the digest of a session; its terminal is for people.
void refuse_attach(const Asked& asked) {
  const auto& attach = std::get<RemoteViewer::Attach>(asked.request);
  ListenerServer& server = asked.server;
  server.peerLog(asked.address, "I",
                 "remote: refused attach by " + asked.actor + std::string(kDash) +
                     std::string(kAgentsFollow));
  if (asked.grant.role != LobbyRole::owner) {
    // This lookup only supplies the audit entry's project, so it does not check mayOpen. The peer
    // gets the same refusal whether or not the session exists; an unknown one is audited with
    // project "?".
    std::optional<nlohmann::json> record = server.sessionList().record(attach.id);
    AccessAudit::Entry entry = server.auditTrail().entry("refused-attach", asked.actor,
                                                         asked.grant.login,
                                                         server.settings().now());
    entry.session = attach.id;
    entry.project = record ? project_of(*record) : "?";
    entry.ended = std::string(kAgentsFollow);
    server.auditTrail().refusal(entry);
  }
  ListenerServer::reply(asked.connection, error_object(kAgentAttachRefusal));
}

// The digest argument takes the place of the request's own field, so a caller can force it: an
// agent's request with digest false still reaches the server with true.
void follow(const Asked& asked, bool digest) {
  const auto& follow = std::get<RemoteViewer::Follow>(asked.request);
  if (std::optional<nlohmann::json> record = openable(asked, follow.id)) {
    asked.server.follow(asked.connection, follow.id, follow.cursor, follow.transcript,
                        follow.lines, digest, follow.orient, asked.peer, asked.grant,
                        project_of(*record));
  } else {
    no_session(asked, follow.id);
  }
}

void on_follow(const Asked& asked) {
  follow(asked, std::get<RemoteViewer::Follow>(asked.request).digest);
}

// Agent machines always get the digest, whatever view they asked for.
void on_agent_follow(const Asked& asked) { follow(asked, true); }

// Columns are op, person's handler, agent's handler. A new request needs a row here and an
// overload in OpOf with the same op.
constexpr RequestKind kRequests[] = {
    {"list", on_list, on_list},
    {"attach", on_attach, refuse_attach},
    {"follow", on_follow, on_agent_follow},
};

// The op of a parsed request.
struct OpOf {
  // These words must match the ops in kRequests; with a mismatch findRequest returns null and a
  // valid request is answered as a bad one.
  std::string_view operator()(const RemoteViewer::List&) const { return "list"; }
  std::string_view operator()(const RemoteViewer::Attach&) const { return "attach"; }
  std::string_view operator()(const RemoteViewer::Follow&) const { return "follow"; }
};

// The op word of a bad request: the line's `op` text, cut to kOpWordChars characters, keeping
// only letters, numbers, "-" and "_" (so it is safe in a log line); "unparsed" when the line is
// not an object with an `op` text. May come out empty.
std::string op_word(const std::optional<std::string>& line) {
  std::optional<std::string> op;
  if (line) {
    if (std::optional<nlohmann::json> object = ovix::json::parse_object(*line)) {
      op = ovix::json::text(*object, "op");
    }
  }
  if (!op) return "unparsed";
  std::string word;
  // The cut comes before the filter, so dropped characters count towards the limit and the word
  // may end up shorter. An op of "get file!" gives "getfile".
  const std::string_view head = ovix::text::grapheme_prefix(*op, kOpWordChars);
  ovix::text::for_each_scalar(head, [&](char32_t c, std::size_t pos, std::size_t len) {
    if (c == '-' || c == '_' || ovix::text::is_letter(c) || ovix::text::is_number(c)) {
      // Copies the scalar's whole byte range, so a letter of several bytes stays intact.
      word.append(head.substr(pos, len));
    }
  });
  return word;
}

void refuse_bad_request(ListenerServer& server, const LiveTable::Connection& connection,
                        const std::string& address, const std::optional<std::string>& line,
                        const std::string& actor, const Access::Grant& grant) {
  // An owner's bad request skips both the log and the audit but still gets the error reply below.
  if (grant.role != LobbyRole::owner) {
    const std::string word = op_word(line);
    server.peerLog(address, "I",
                   "remote: refused " + word + " by " + actor + std::string(kDash) +
                       "bad request");
    AccessAudit::Entry entry =
        server.auditTrail().entry("refused", actor, grant.login, server.settings().now());
    // A word the filter emptied, as with the op "!!", is audited as "unparsed".
    entry.ended = "bad request: " + (word.empty() ? std::string("unparsed") : word);
    server.auditTrail().refusal(entry);
  }
  ListenerServer::reply(connection, error_object(kBadRequest));
}

}  // namespace

// The pointer refers to the constant table, so it stays valid and callers do not free it.
const RequestKind* findRequest(std::string_view op) {
  for (const RequestKind& kind : kRequests) {
    if (kind.op == op) return &kind;
  }
  return nullptr;
}

void dispatchRequest(ListenerServer& server, const LiveTable::Connection& connection,
                     const std::string& address, const std::optional<std::string>& line,
                     const RemoteViewer::Peer& peer, const Access::Grant& grant) {
  std::optional<RemoteViewer::Request> request;
  if (line) request = RemoteViewer::request(*line);
  std::string actor = Access::actor(peer, grant);
  // A missing or unparsable line leaves request empty and so kind null. Past the check below,
  // *request therefore holds a value. A request holding Attach gives "attach", whose row leads to
  // on_attach for a person and refuse_attach for an agent.
  const RequestKind* kind = request ? findRequest(std::visit(OpOf{}, *request)) : nullptr;
  if (!kind) {
    refuse_bad_request(server, connection, address, line, actor, grant);
    return;
  }
  // Asked mostly holds references, among them one to the local request, so a handler must copy
  // whatever it needs after it returns.
  const Asked asked{server, connection, *request, peer, grant, address, std::move(actor)};
  (grant.isAgent() ? kind->agent : kind->person)(asked);
}

}  // namespace mox
