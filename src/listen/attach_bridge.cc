// The remote attach bridge: a remote person's TCP connection joined to a session holder's Unix
// socket. The listener says hello to the holder for the person, tells the person `granted`, then
// relays bytes both ways without reading them, until one side ends or the listener ends the
// attach (a roster change, an owner's drop, a stop or a quit).
//
// Both directions run as asynchronous operations on the service's queue, so the live table, the
// end reasons, the holder socket and the counters are touched from that one thread and need no
// lock:
//   - remote to holder: one receive of up to 64 KiB at a time; for a role that may type the bytes
//     are written whole to the holder before the next receive (a failed write ends the attach);
//     a viewer's bytes are received and dropped, so that the close of its connection is seen.
//   - holder to remote: one read of up to 64 KiB, then exactly those bytes sent whole to the
//     remote, and only then the next read. One send is in flight at a time, which paces the
//     holder's output to the remote's speed.
//
// The goodbye of an attach the listener ends is a 'j' frame in the same stream as the holder's
// frames, so it may only go out between two of them: the bridge follows the frame boundaries of
// what it relays. When `end` asks for the goodbye while the relayed stream sits between frames and
// nothing is being sent, `end` sends it itself. Otherwise the bridge owes it: it finishes the
// frame under way (relaying no byte past its end) and sends the goodbye then, and the holder
// socket is shut down only after that. When that does not happen within a short wait (a holder
// that never finishes its frame, a remote that reads nothing), the attach ends without a goodbye:
// a goodbye in the middle of a frame would corrupt the stream.
//
// The holder socket is closed exactly once, by the holder-to-remote side when its reads end; the
// other side and `stop` only shut it down, and only while it is open.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "base/unix_socket.h"
#include "core/access/access_audit.h"
#include "core/access/term_rude.h"
#include "core/common/saturating.h"
#include "listen/listener_server.h"
#include "listen/live_key.h"

namespace mox {

namespace {

constexpr std::size_t kRelayChunk = 65536;
// Where a relayed stream of frames stands: between two frames, inside a header, or inside a
// payload. Only lengths are read; no byte is copied.
class FrameCursor {
 public:
  bool atBoundary() const { return header_ == 0 && remaining_ == 0; }

  // Moves past `bytes`.
  void advance(std::string_view bytes) { (void)consume(bytes, false); }

  // How many leading bytes of `bytes` end the frame under way: all of them when they do not reach
  // its end; 0 at a boundary.
  std::size_t toBoundary(std::string_view bytes) const {
    if (atBoundary()) return 0;
    FrameCursor copy = *this;
    return copy.consume(bytes, true);
  }

 private:
  // Consumes `bytes`, stopping at the first boundary reached when `stopAtBoundary`; the count
  // consumed.
  std::size_t consume(std::string_view bytes, bool stopAtBoundary) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (remaining_ > 0) {
        const std::uint64_t take = std::min<std::uint64_t>(remaining_, bytes.size() - at);
        remaining_ -= take;
        at += static_cast<std::size_t>(take);
      } else {
        // A header byte: the kind first, then the four bytes of the big-endian length.
        if (header_ > 0) length_ = (length_ << 8) | static_cast<unsigned char>(bytes[at]);
        ++header_;
        ++at;
        if (header_ == ovix::kFrameHeaderSize) {
          remaining_ = length_;
          header_ = 0;
          length_ = 0;
        }
      }
      if (stopAtBoundary && atBoundary()) break;
    }
    return at;
  }

  std::size_t header_ = 0;    // header bytes seen of the frame under way
  std::uint64_t length_ = 0;  // its length so far
  std::uint64_t remaining_ = 0;
};

// One attach, shared by the operations in flight on its sockets; touched on the queue only.
struct Attach : std::enable_shared_from_this<Attach> {
  Attach(ListenerServer& server, ListenerServer::Connection remote)
      : server(server), holder(server.q().context()), remote(std::move(remote)),
        boundaryTimer(server.q().context()) {}

  ListenerServer& server;
  asio::local::stream_protocol::socket holder;
  ListenerServer::Connection remote;
  std::string key, actor, id, project;
  Access::Grant grant;
  double started = 0;
  std::int64_t bytes = 0;  // relayed from the holder to the remote
  FrameCursor cursor;      // of what was relayed to the remote
  std::array<char, kRelayChunk> fromHolder{};
  std::array<char, kRelayChunk> fromRemote{};
  bool sending = false;    // a send to the remote is in flight
  bool ending = false;     // the listener ended the attach: no more holder bytes go out
  std::optional<std::string> owedGoodbye;  // to be sent at the next frame boundary
  bool stopAsked = false;  // `stop` came while the goodbye was still owed
  bool holderShut = false;
  bool finished = false;   // the holder side is closed and the remote cancelled
  asio::steady_timer boundaryTimer;

  // Sends `bytes` to the remote; `then` runs once the send is processed, whatever its outcome.
  template <typename Then>
  void send(std::string_view bytes, Then then) {
    sending = true;
    asio::async_write(*remote, asio::buffer(bytes.data(), bytes.size()),
                      [self = shared_from_this(), then](const asio::error_code&, std::size_t) {
                        self->sending = false;
                        then();
                      });
  }

  // ---- holder to remote ----
  void readHolder() {
    holder.async_read_some(asio::buffer(fromHolder),
                           [self = shared_from_this()](const asio::error_code& error,
                                                       std::size_t count) {
                             self->onHolder(error, count);
                           });
  }

  void onHolder(const asio::error_code& error, std::size_t count) {
    if (error || count == 0) {
      finish();
      return;
    }
    std::string_view chunk(fromHolder.data(), count);
    if (owedGoodbye) {
      chunk = chunk.substr(0, cursor.toBoundary(chunk));
    } else if (ending) {
      // The goodbye is out: what the holder still says goes nowhere.
      readHolder();
      return;
    }
    cursor.advance(chunk);
    bytes = saturating_add(bytes, static_cast<std::int64_t>(chunk.size()));
    send(chunk, [self = shared_from_this()] { self->afterSend(); });
  }

  void afterSend() {
    if (owedGoodbye && cursor.atBoundary()) {
      sendGoodbye();
      return;
    }
    readHolder();
  }

  void sendGoodbye() {
    auto frame = std::make_shared<std::string>(std::move(*owedGoodbye));
    owedGoodbye.reset();
    // The wait goes on until the goodbye is out: a remote that stopped reading holds it too.
    send(*frame, [self = shared_from_this(), frame] {
      self->boundaryTimer.cancel();
      if (self->stopAsked) self->shutHolder();
      // The shut-down holder side ends the reads, which finishes the attach.
      self->readHolder();
    });
  }

  // The listener's goodbye: the refused frame when it can go out now, else nothing, and the
  // frame is sent by the relay once the frame under way is complete.
  std::string goodbye(const std::string& reason) {
    std::string frame = TermRude::json({{"op", "refused"}, {"reason", reason}});
    if (ending) return std::string();
    ending = true;
    if (!sending && cursor.atBoundary()) return frame;
    owedGoodbye = std::move(frame);
    boundaryTimer.expires_after(server.settings().attachBoundaryWait);
    boundaryTimer.async_wait([self = shared_from_this()](const asio::error_code& error) {
      if (error || self->finished) return;
      // The holder never finished its frame, or the remote stopped reading: end without the
      // goodbye (or with a goodbye cut short). A remote that reads nothing would hold the send in
      // flight for ever, so its connection goes too, which ends that send.
      self->owedGoodbye.reset();
      self->shutHolder();
      if (self->sending) {
        asio::error_code ignored;
        self->remote->close(ignored);
      }
    });
    return std::string();
  }

  void stop() {
    if (owedGoodbye) {
      stopAsked = true;
      return;
    }
    shutHolder();
  }

  void shutHolder() {
    if (finished || holderShut) return;
    holderShut = true;
    asio::error_code ignored;
    holder.shutdown(asio::socket_base::shutdown_both, ignored);
  }

  void finish() {
    if (finished) return;
    finished = true;
    boundaryTimer.cancel();
    server.liveTable().remove(key);
    const std::string reason = server.liveTable().takeEndReason(key).value_or("left");
    asio::error_code ignored;
    holder.close(ignored);
    // The end of the stream first, so that what was sent is read before the connection goes.
    remote->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    remote->close(ignored);
    if (grant.role == LobbyRole::owner) return;
    AccessAudit::Entry entry = server.auditEntry("attach", actor, grant.login, started);
    entry.session = id;
    entry.project = project;
    entry.view = "terminal";
    entry.bytes = bytes;
    entry.ended = reason;
    server.audit(entry);
  }

  // ---- remote to holder ----
  void readRemote() {
    remote->async_read_some(asio::buffer(fromRemote),
                            [self = shared_from_this()](const asio::error_code& error,
                                                        std::size_t count) {
                              self->onRemote(error, count);
                            });
  }

  void onRemote(const asio::error_code& error, std::size_t count) {
    if (error || count == 0) {
      remoteGone();
      return;
    }
    if (!canType(grant.role) || holderShut || finished) {
      readRemote();
      return;
    }
    asio::async_write(holder, asio::buffer(fromRemote.data(), count),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                        if (error) {
                          // The holder took less than all of it: its stream of frames is broken.
                          self->shutHolder();
                          return;
                        }
                        self->readRemote();
                      });
  }

  void remoteGone() {
    shutHolder();
    if (server.liveTable().remove(key)) server.log("I", "remote: " + actor + " left " + id);
  }
};

}  // namespace

void ListenerServer::attach(const Connection& connection, const std::string& id,
                            const RemoteViewer::Peer& peer, const Access::Grant& grant,
                            const std::string& project) {
  // Never waits on the queue: a holder whose backlog is full fails the connect like a dead one.
  int fd = ovix::connect_unix(settings().sessionsDir + "/" + id + ".sock", SOCK_NONBLOCK);
  // A socket another user put in place is not a session of ours.
  if (fd >= 0 && !ovix::peer_is_own_user(fd)) {
    ::close(fd);
    fd = -1;
  }
  auto attach = std::make_shared<Attach>(*this, connection);
  asio::error_code error;
  if (fd >= 0) {
    attach->holder.assign(asio::local::stream_protocol(), fd, error);
    if (error) ::close(fd);
  }
  if (fd < 0 || error) {
    reply(connection, {{"error", "no session " + id}});
    return;
  }

  attach->key = freshLiveKey();
  attach->actor = Access::actor(peer, grant);
  attach->id = id;
  attach->project = project;
  attach->grant = grant;

  // The hello goes whole before anything the remote sends. A holder that has gone is noticed when
  // its output ends.
  asio::write(attach->holder, asio::buffer(TermRude::json(holderHello(grant.role, attach->actor))),
              error);
  // Keystrokes and their echoes are small: send them at once.
  connection->set_option(asio::ip::tcp::no_delay(true), error);

  log("I", "remote: " + attach->actor + " attached to " + id + " as " +
               std::string(name(grant.role)) +
               (canType(grant.role) ? " (can type)" : " (read-only)"));

  LiveTable::Live entry;
  entry.login = grant.login;
  entry.actor = attach->actor;
  entry.session = id;
  entry.project = project;
  entry.role = grant.role;
  entry.since = settings().now();
  entry.conn = connection;
  entry.goodbye = [attach](const std::string& reason) { return attach->goodbye(reason); };
  entry.stop = [attach] { attach->stop(); };
  liveTable().add(attach->key, std::move(entry));

  attach->readRemote();
  attach->started = settings().now();
  // `granted` is the first frame the remote gets; the holder's bytes follow once it is sent.
  auto granted = std::make_shared<std::string>(TermRude::json(
      {{"actor", attach->actor}, {"op", "granted"}, {"role", std::string(name(grant.role))}}));
  attach->send(*granted, [attach, granted] { attach->afterSend(); });
}

}  // namespace mox
