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
//   listLogged, the live table,        touched on q() only.
//   tailCache, the roster's last
//   reason for being ignored
//   startedDigest                      set once at start-up, before any other thread reads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/access/access.h"
#include "core/access/access_audit.h"
#include "core/access/lobby_role.h"
#include "core/access/remote_viewer.h"
#include "core/common/serial_queue.h"
#include "listen/admission.h"
#include "listen/live_table.h"
#include "listen/session_list.h"
#include "listen/refusal_ration.h"

namespace asio {
class thread_pool;
}

namespace mox {

class ListenerLog;

class ListenerServer {
 public:
  // Where the service finds its files and tools, and how it ends the process. The daemon uses
  // defaults(); tests pass their own folders, tool locations, port, clock and exit.
  struct Settings {
    std::string home;         // the user's home folder
    std::string sessionsDir;  // the holders' session records and sockets
    std::string rosterPath;   // people.toml
    std::string auditPath;    // access-audit.jsonl
    // Where the `tailscale` tool may be, in order; the first executable file is run.
    std::vector<std::string> tailscaleLocations;
    // This machine's tailnet address, or why there is none: an Error of code Tailscale::kMissing
    // is the whole reason, any other the tool's own words (maybe none) after the usual reason.
    // And who the peer at an address is, or nobody. Empty: the `tailscale` tool at
    // tailscaleLocations is asked (listen/tailscale.h). Asked on the main queue (the address)
    // and from several threads at once (whois), never on q().
    std::function<ovix::Result<std::string>()> address;
    std::function<std::optional<RemoteViewer::Peer>(const std::string& address)> whois;
    std::uint16_t port = RemoteViewer::port;
    std::string bootId;  // this boot's identity, which a live session record names
    // The log lines go here; empty: the daemon's own log (Log::write).
    std::shared_ptr<ListenerLog> log;
    // Seconds since the epoch.
    std::function<double()> now;
    // Where the service says that it is over and the process is to end with `status`
    // (listen/exit_status.h): after a quit, or when the listener could not hold its port. It never
    // ends the process itself; the daemon posts the status to its main loop (listen/daemon.h).
    // Called on q(); empty: nobody is told.
    std::function<void(int status)> end;
    // How long an ended attach may take to reach the end of the frame it is relaying before it
    // ends without its goodbye (a holder writes its frames whole as fast as the socket takes
    // them, so only a stuck holder or a remote that stopped reading comes near this), and how
    // long a goodbye may take to be written before its connection is cancelled. Tests that flood
    // a slow reader on a busy machine lengthen them.
    std::chrono::milliseconds attachBoundaryWait{2000};
    std::chrono::milliseconds goodbyeWait{3000};
  };
  // This user's home folder and the fixed paths under it, /usr/bin/tailscale then
  // /usr/local/bin/tailscale, port 7475, the current boot, the daemon's log and the wall clock;
  // no end.
  static Settings defaults();

  using Connection = LiveTable::Connection;
  using Acceptor = std::shared_ptr<asio::ip::tcp::acceptor>;
  using Timer = std::shared_ptr<asio::steady_timer>;

  // A server with defaults(). The daemon makes one and keeps it for the life of the process,
  // with an end of its own (listen/daemon.h); tests make theirs with their own settings.
  ListenerServer();
  explicit ListenerServer(Settings settings);
  ~ListenerServer();
  ListenerServer(const ListenerServer&) = delete;
  ListenerServer& operator=(const ListenerServer&) = delete;

  SerialQueue& q() { return q_; }
  const Settings& settings() const { return settings_; }

  // Writes one line ("I" or "W") to the service's log.
  void log(std::string_view level, std::string_view message) const;

  // The audit entry of an access `op` by `actor` under the grant of `login` that began at `at`:
  // kind "agent" for a "tag:" login, else "person"; `seconds` the whole seconds from `at` to now
  // (0 for a clock set back); session, project and view "-" and the counters 0 until the caller
  // sets them.
  AccessAudit::Entry auditEntry(const std::string& op, const std::string& actor,
                                const std::string& login, double at) const;
  // Appends the entry to the audit log.
  void audit(const AccessAudit::Entry& entry) const;

  // Appends the audit entry of a refusal, at most RefusalRation::kPerMinute of them per actor in
  // a minute; the rest of the minute are folded into one line, written once the minute is over
  // (or at the quit, flushRefusals). On q().
  void auditRefusal(const AccessAudit::Entry& entry);
  void flushRefusals();

  // The grants of the roster file, read afresh. A roster that may not be trusted grants nothing
  // (only the owner is admitted), and the log says "roster ignored: <reason>" once for each new
  // reason. On q().
  std::vector<Access::Grant> rosterGrants(double now);

  Acceptor listener() const;
  void setListener(Acceptor listener);
  std::optional<std::string> ip() const;
  void setIp(std::optional<std::string> ip);
  std::optional<std::string> owner() const;
  void setOwner(std::optional<std::string> owner);
  Timer rosterTimer() const;
  void setRosterTimer(Timer timer);

  static const std::string& startedDigest();
  static void setStartedDigest(std::string digest);

  // Sends the object as one line (compact, sorted keys, "/" as "\/"; only the line feed when it
  // cannot be written) as the whole content of the connection, then closes it. Any thread: the
  // send runs on the connection's queue.
  static void reply(const Connection& connection, const nlohmann::json& object);

  // {"binary_digest", "ip", "owner", "pid", "serving"}: ip and owner are the empty text when
  // never learnt, and keep their values after a stop.
  nlohmann::json status() const;

  // ---- The listener's lifecycle and admission (remote_listener.cc) ----
  // Keeps the listener on the current tailnet address; on the main queue. What it serves on
  // afterwards ("serving on <address>:<port>", with " for <owner>" when it has just started), or
  // why it does not serve.
  ovix::Result<std::string> ensure();
  // Starts the listener when there is none; on the main queue.
  ovix::Result<std::string> start();
  // Cancels the listener and the roster timer and ends every live session; on the main queue.
  void stop();
  // Ends every live session with `reason` and ends the service with ListenExit::kOk about 0.4 s
  // later; any thread, returns at once.
  void quit(const std::string& reason);
  // Admits one new connection and dispatches its request; on q(). The peer is named by the
  // whois setting off the queue (see Admission), so a slow or flooding peer holds up neither
  // other peers' admission nor admitted peers' requests.
  void accept(Connection connection);

  // ---- Live sessions and roster enforcement ----
  // The running attaches and follows; on q() (but its drop() and rows(), see there).
  LiveTable& liveTable() { return live_; }
  // Ends the live sessions the roster, read afresh, no longer admits; nothing while the owner is
  // unknown. On q(): the roster timer's, every 3 seconds while the listener serves.
  void enforce();
  // Schedules enforce() on q() and returns at once; any thread (the control op `enforce`).
  void enforceNow();

  // ---- The session list and the reading of live session records; on q() ----
  SessionList& sessionList() { return sessions_; }

  // ---- The hand-offs of an admitted request, on q(): listen/attach_bridge.h and
  // listen/follow_stream.h ----
  void attach(const Connection& connection, const std::string& id,
              const RemoteViewer::Peer& peer, const Access::Grant& grant,
              const std::string& project);

  void follow(const Connection& connection, const std::string& id,
              std::optional<std::uint64_t> cursor, std::optional<std::string> transcript,
              std::int64_t lines, bool digest, bool orient, const RemoteViewer::Peer& peer,
              const Access::Grant& grant, const std::string& project);

 private:
  Settings settings_;
  SerialQueue q_;  // stopped first in the destructor, before anything its handlers use goes
  mutable std::mutex mu_;
  Acceptor listener_;
  std::optional<std::string> ip_;
  std::optional<std::string> owner_;
  Timer rosterTimer_;
  std::string rosterIgnored_;  // the reason last logged for ignoring the roster; on q()
  Admission admission_;        // on q()
  RefusalRation refusals_;     // on q()
  std::unique_ptr<asio::steady_timer> refusalTimer_;  // wakes for folded refusals; on q()
  // Runs `tailscale whois` for admission, as many at once as Admission allows; its answers go
  // back to q(). Stopped and joined in the destructor, after q().
  std::unique_ptr<asio::thread_pool> whois_;
  // After q_: its sockets and timers go before the queue's context.
  LiveTable live_;          // on q()
  SessionList sessions_;    // on q()

  // Runs the tool for `address` off the queue and hands its answer to the waiting connections.
  // On q().
  void lookUp(const std::string& address);
  // Wakes when the next minute of folded refusals is over, to write its line. On q().
  void armRefusals(double now);
};

}  // namespace mox
