// The table of running attaches and follows (the listener's live sessions), so that they can be
// ended from outside the connections that carry them: a roster that no longer admits a viewer,
// the owner's drop on the control socket, a stop or a quit.
//
// The attach bridge or follow stream that owns an entry adds it under a fresh key of its own
// (listen/live_key.h) when it begins, and removes it when its connection finishes; it then takes
// out the reason the session was ended here, if it was, for its audit entry. Ending an entry here
// removes it, remembers the reason under its key, logs "remote: dropped <actor> from <session> —
// <reason>", sends the entry's goodbye as the last bytes on its connection and, once that write
// is done (or failed, or the goodbye wait passed and the connection was cancelled), calls the
// entry's stop, with which its owner tears the session down.
//
// Threads: the table and the end reasons are the remote queue's (q()); everything but drop() and
// liveRows() runs there. drop() and liveRows() are for the control socket's threads: they run
// synchronously on q(), so they must never be called on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "core/access/access.h"
#include "core/access/lobby_role.h"

namespace mox {

class ListenerServer;

class LiveTable {
 public:
  // A remote viewer's connection, made on q()'s context.
  using Connection = std::shared_ptr<asio::ip::tcp::socket>;

  // A running attach or follow.
  struct Live {
    std::string login;    // the login of the viewer's grant
    std::string actor;    // the viewer's actor text
    std::string session;  // the session id attached to or followed
    std::string project;  // the project of that session
    LobbyRole role = LobbyRole::viewer;  // the grant's role when admitted
    double since = 0;     // when it began (seconds since the epoch)
    Connection conn;      // the viewer's connection
    std::function<std::string(const std::string& reason)> goodbye;  // the last bytes to send
    std::function<void()> stop;  // tears the session down, as its owner defines
  };

  // The table of `server`, whose queue, log and goodbye wait it uses.
  explicit LiveTable(ListenerServer& server) : server_(server) {}
  LiveTable(const LiveTable&) = delete;
  LiveTable& operator=(const LiveTable&) = delete;

  // ---- For the owner of an entry ----
  void add(const std::string& key, Live entry);
  // Whether the key's entry was there (the session was not ended here).
  bool remove(const std::string& key);
  // The reason the key's session was ended here, taken out of the table; nothing when it was not.
  std::optional<std::string> takeEndReason(const std::string& key);

  // ---- Ending sessions ----
  // Ends one live session; nothing when the key is not live.
  void end(const std::string& key, const std::string& reason);
  // Ends every session live at this moment.
  void endAll(const std::string& reason);
  // Ends every session whose viewer the roster's `grants` no longer admit, with the reason
  // Access::dropReason gives (never one of the owner's).
  void enforce(const std::string& owner, const std::vector<Access::Grant>& grants, double now);

  // ---- From the control socket, not on q() ----
  // Ends the sessions of `login` (compared in lower case), only those of `session` when given;
  // how many.
  std::int64_t drop(const std::string& login, const std::optional<std::string>& session,
                    const std::string& reason);
  // One row a session, oldest first: login, actor, session, project, role and since (an internet
  // date-time in UTC, whole seconds).
  std::vector<nlohmann::json> liveRows();

  // ---- What is in it ----
  bool empty() const { return live_.empty(); }
  std::size_t size() const { return live_.size(); }
  // Nothing live, and every session ended here finished by its owner.
  bool drained() const { return live_.empty() && endReasons_.empty(); }
  const std::map<std::string, Live>& entries() const { return live_; }
  Live* find(const std::string& key);
  const std::map<std::string, std::string>& endReasons() const { return endReasons_; }

 private:
  // The keys live at this moment: ending one changes the table.
  std::vector<std::string> keys() const;

  ListenerServer& server_;
  std::map<std::string, Live> live_;                // by key
  std::map<std::string, std::string> endReasons_;  // by key, until its owner takes it out
};

}  // namespace mox
