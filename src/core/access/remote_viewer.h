// The vocabulary of the remote-viewer service: its port, a peer as Tailscale names it, the one
// request line a peer sends, the neutral actor text of a peer, the row that summarises a session
// record, and the daemon's fixed paths. Pure functions over plain values: the listener feeds in
// the output of `tailscale whois --json` and the request line, and acts on what comes out.
//
// A request line is one JSON object (at most kMaxRequestLine bytes, without its line feed):
//   {"op":"list"}
//   {"op":"attach","id":"<8 hex>"}
//   {"op":"follow","id":"<8 hex>"[,"cursor":<byte offset>,"transcript":"<name>"]
//                               [,"lines":<1..>][,"view":"raw"|"digest"|"orient"]}
// Ids are exactly 8 lower-case hexadecimal digits. A cursor needs the transcript it belongs to:
// 1 to 64 characters, each a letter, a digit, "-", "_" or "." (never first), so the name the
// follow header gives (such as "<id>.events") can be sent back. `lines` defaults to 400 and is
// lowered to 2000; `view` defaults to raw. Anything else is not a request.
//
// Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::RemoteViewer {

inline constexpr std::uint16_t port = 7475;

// The longest request line read, in bytes.
inline constexpr std::size_t kMaxRequestLine = 4096;

// A peer as `tailscale whois` reports it.
struct Peer {
  std::string login;              // the user's login (case kept), or "tagged-devices"
  std::string node;               // the machine's name, "?" when Tailscale gives none
  std::vector<std::string> tags;  // the machine's ACL tags, lower-cased ("tag:<name>")

  // "viewer:" + the login up to its first "@" (empty pieces skipped) + "@" + node. The roster
  // turns it into the role-bearing actor of logs, hellos and audit lines.
  std::string actor() const;
  // A machine identified by its tags: the login is "tagged-devices" and there is a tag.
  bool isTagged() const;

  bool operator==(const Peer&) const = default;
};

// The login Tailscale reports for a machine identified by tags.
inline constexpr std::string_view taggedLogin = "tagged-devices";

struct Attach {
  std::string id;
  bool operator==(const Attach&) const = default;
};

struct Follow {
  std::string id;
  std::optional<std::uint64_t> cursor;    // a byte offset into the transcript
  std::optional<std::string> transcript;  // present exactly when the cursor is
  std::int64_t lines = 400;               // trailing lines to start with, 1 to 2000
  bool digest = false;                    // view "digest" or "orient"
  bool orient = false;                    // view "orient"
  bool operator==(const Follow&) const = default;
};

struct List {
  bool operator==(const List&) const = default;
};

using Request = std::variant<Attach, Follow, List>;

// The peer in the output of `tailscale whois --json`, or nothing when it does not name one (not
// a JSON object, no UserProfile.LoginName text, no Node object).
std::optional<Peer> peer(std::string_view whoisJson);

// The request of one line, or nothing when the line is not a valid request.
std::optional<Request> request(std::string_view line);

// Whether the owner's login is known and is exactly the peer's.
bool allowed(const Peer& peer, std::string_view owner);

// A session record reduced to the keys a listing shows (id, crew, cwd, pid, lane, holder,
// state, agent_state, viewers, created_at), each copied when present.
nlohmann::json summary(const nlohmann::json& record);

// home + "/Library/Application Support/Mox/sessions".
std::string sessionsDir(std::string_view home);
// home + "/Library/Application Support/Mox/listener.sock".
std::string controlSocket(std::string_view home);

}  // namespace mox::RemoteViewer
