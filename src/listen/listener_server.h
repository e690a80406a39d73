// The remote-viewer service of mox-listen, as a small hub. It keeps what its parts share (the
// settings, the serial queue "mox.remote", the log, the listener's fields and the roster as last
// read), runs the listener's lifecycle and the admission of each peer (remote_listener.cc), and
// hands each admitted request to the part that serves it:
//
//   listen/requests.h        what a viewer may ask, and who handles it
//   listen/session_list.h    live session records, the rows a grant may see, the list reply
//   listen/live_table.h      the running attaches and follows, and ending them from outside
//   listen/attach_bridge.h   a remote terminal joined to a session holder
//   listen/follow_stream.h   a transcript followed as JSON lines
//   listen/audit_trail.h     the audit log of remote access, refusals rationed
//   listen/rationed_lines.h  a peer's refusals rationed, in the audit log and in this log
//   listen/tailscale.h       the default address and whois settings: the `tailscale` tool
//
// Who touches what:
//   listener, ip, owner, rosterTimer,  written by the main queue when the listener starts and
//   why it does not serve              stops; read from the remote queue and from control-socket
//                                      threads. Each is read and written under a lock, so a read
//                                      sees the old or the new value, never a torn one.
//   the parts, admission, the          touched on q() only (the live table's drop() and liveRows()
//   roster's last reason for being     come from the control socket's threads and enter q()
//   ignored                            themselves).
//   startedDigest                      set once at start-up, before any other thread reads it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/access/access.h"
#include "core/access/remote_viewer.h"
#include "core/common/runner.h"
#include "core/common/serial_queue.h"
#include "listen/admission.h"
#include "listen/audit_trail.h"
#include "listen/live_table.h"
#include "listen/rationed_lines.h"
#include "listen/session_list.h"
#include "listen/socket_owner.h"

namespace asio {
class thread_pool;
}

namespace mox {

class ListenerLog;

class ListenerServer {
 public:
  // Where the service finds its files and tools, and whom it tells that it is over. The daemon
  // uses defaults(); tests pass their own folders, tool locations, port, clock and end.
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
    // Who this daemon runs as; the addresses of this machine's interfaces; and the uid of the
    // process that holds the connecting socket of a connection from `peer` to `ours` (nothing when
    // no process holds it or it cannot be found). A connection from one of this machine's own
    // addresses goes on only when that uid is this daemon's (listen/local_peer.h). Empty: the
    // kernel is asked (listen/socket_owner.h). Asked on q().
    uid_t uid = ::geteuid();
    std::function<std::vector<asio::ip::address>()> interfaceAddresses;
    std::function<std::optional<uid_t>(const asio::ip::tcp::endpoint& peer,
                                       const asio::ip::tcp::endpoint& ours)>
        socketOwner;
    // Who holds the address and port that the listener could not bind, as the kernel shows it
    // (listen/port_held.h says why that matters). Empty: the kernel is asked
    // (listen/socket_owner.h). Asked on the main queue.
    std::function<SocketOwner::HolderLookup(const asio::ip::tcp::endpoint& wanted)> portHolder;
    // How admission waits for whois: runs at once, how long an answer is kept, the caps of the
    // connections that wait (listen/admission.h). The daemon keeps the defaults but for the time
    // an answer is kept, which its tests may shorten (listen/daemon.h).
    Admission::Limits admission;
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
  // Writes one line that a peer can cause as often as it connects or asks (a refusal before
  // admission, a bad request), `address` being the peer's: at most 10 of an address in a minute,
  // the rest of the minute folded into one line of the same shape, "remote: refused <address>
  // — folded: <n> more refusals this minute", written when the minute is over. The log keeps
  // only its newest lines, and these must not push out the service's own. On q().
  void peerLog(const std::string& address, std::string_view level, std::string_view message);
  // Writes the folded peer lines still held (the service is ending). On q().
  void flushPeerLog();

  // The audit log of remote access; on q().
  AuditTrail& auditTrail() { return audit_; }
  // The bookkeeping of connections waiting for admission; on q().
  Admission& admission() { return admission_; }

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
  // The same for a connection refused before anything was read from it, without waiting: the
  // line goes into the socket's buffer at once (a fresh connection's has room for a short line)
  // or not at all, and the connection is closed before this returns. A flood of such refusals
  // holds neither the queue nor descriptors. On the connection's queue.
  static void replyAtOnce(const Connection& connection, const nlohmann::json& object);

  // {"binary_digest", "ip", "owner", "pid", "reason", "serving"}: ip and owner are the empty
  // text when never learnt, and keep their values after a stop; reason is why the last ensure()
  // found the listener not serving, the empty text while it serves and before the first.
  nlohmann::json status() const;

  // Ends the runs of the `tailscale` tool still going (admission's whois; the tick's own runs
  // are on the caller's thread, so none of them is going) as their time-out would, their process
  // groups killed and reaped, and waits for them; later runs never start. The daemon calls this
  // on its way out, after q() has stopped, so that nothing it started outlives it. Any thread
  // but the tool runs' own.
  void endToolRuns();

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
  // Admits one new connection and dispatches its request; on q(). A connection from this machine
  // itself is let in only for this daemon's user (listen/local_peer.h). The peer is named by the
  // whois setting off the queue (see Admission), so a slow or flooding peer holds up neither
  // other peers' admission nor admitted peers' requests.
  void accept(Connection connection);

  // ---- Live sessions and roster enforcement ----
  // The running attaches and follows; on q() (but its drop() and liveRows(), see there).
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
  // A line of the log that a peer caused (peerLog).
  struct PeerLine {
    std::string level;
    std::string message;
  };

  // Ends the tool runs (endToolRuns); first, so that it outlives every run that watches it.
  RunCancel toolRuns_;
  Settings settings_;
  SerialQueue q_;  // stopped first in the destructor, before anything its handlers use goes
  mutable std::mutex mu_;
  Acceptor listener_;
  std::optional<std::string> ip_;
  std::optional<std::string> owner_;
  std::string whyNot_;
  Timer rosterTimer_;
  std::string rosterIgnored_;  // the reason last logged for ignoring the roster; on q()
  Admission admission_;        // on q()
  // Asks the whois setting for admission, as many at once as Admission allows; its answers go
  // back to q(). Stopped and joined in the destructor, after q().
  std::unique_ptr<asio::thread_pool> whois_;
  // After q_: its sockets and timers go before the queue's context.
  RationedLines<PeerLine> peerLines_;  // on q()
  AuditTrail audit_;      // on q()
  LiveTable live_;        // on q()
  SessionList sessions_;  // on q()

  // Asks the whois setting about `address` off the queue and hands its answer to the waiting
  // connections. On q().
  void lookUp(const std::string& address);
};

}  // namespace mox
