// The record of the remote-viewer service: the one instance the daemon keeps, its serial queue
// "mox.remote", what its pieces share (the live sessions, why they ended, when each actor's
// listing was last logged, the transcript-tail cache), the one-line reply that ends most
// connections, and the object the control op `status` answers.
//
// Who touches what:
//   listener, ip, owner, rosterTimer   written by the main queue when the listener starts and
//                                      stops; read from the remote queue and from control-socket
//                                      threads. Each is read and written under a lock, so a read
//                                      sees the old or the new value, never a torn one.
//   listLogged, live, endReasons,      touched on q() only.
//   tailCache
//   startedDigest                      set once at start-up, before any other thread reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "core/access/lobby_role.h"
#include "core/common/serial_queue.h"

namespace mox {

class ListenerServer {
 public:
  using Connection = std::shared_ptr<asio::ip::tcp::socket>;
  using Acceptor = std::shared_ptr<asio::ip::tcp::acceptor>;
  using Timer = std::shared_ptr<asio::steady_timer>;

  // A running attach or follow, which can be ended from outside its connection.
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

  // What the last scan of a transcript's tail found, valid while size and mtime are unchanged.
  struct TailEntry {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::optional<nlohmann::json> error;
    bool operator==(const TailEntry&) const = default;
  };

  // The daemon's instance, made on first use and kept for the life of the process.
  static ListenerServer& shared();

  // A server of its own (tests); the daemon uses shared().
  ListenerServer();
  ~ListenerServer();
  ListenerServer(const ListenerServer&) = delete;
  ListenerServer& operator=(const ListenerServer&) = delete;

  SerialQueue& q() { return q_; }

  Acceptor listener() const;
  void setListener(Acceptor listener);
  std::optional<std::string> ip() const;
  void setIp(std::optional<std::string> ip);
  std::optional<std::string> owner() const;
  void setOwner(std::optional<std::string> owner);
  Timer rosterTimer() const;
  void setRosterTimer(Timer timer);

  // On q() only.
  std::map<std::string, double> listLogged;  // actor -> when its listing was last logged
  std::map<std::string, Live> live;          // key -> running session
  std::map<std::string, std::string> endReasons;
  std::map<std::string, TailEntry> tailCache;  // transcript path -> last scan

  static const std::string& startedDigest();
  static void setStartedDigest(std::string digest);

  // Sends the object as one line (compact, sorted keys, "/" as "\/"; only the line feed when it
  // cannot be written) as the whole content of the connection, then closes it. Any thread: the
  // send runs on the connection's queue.
  static void reply(const Connection& connection, const nlohmann::json& object);

  // {"binary_digest", "ip", "owner", "pid", "serving"}: ip and owner are the empty text when
  // never learnt, and keep their values after a stop.
  nlohmann::json status() const;

 private:
  SerialQueue q_;  // stopped first in the destructor, before anything its handlers use goes
  mutable std::mutex mu_;
  Acceptor listener_;
  std::optional<std::string> ip_;
  std::optional<std::string> owner_;
  Timer rosterTimer_;
};

}  // namespace mox
