#include "listen/attach_bridge.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "base/saturating.h"
#include "base/unix_socket.h"
#include "core/access/access_audit.h"
#include "core/access/term_rude.h"
#include "listen/listener_server.h"
#include "listen/live_key.h"

namespace mox {

AttachBridge::AttachBridge(ListenerServer& server, LiveTable::Connection remote)
    : server_(server),
      holder_(server.q().context()),
      remote_(std::move(remote)),
      boundaryTimer_(server.q().context()) {}

void AttachBridge::start(ListenerServer& server, const LiveTable::Connection& connection,
                         const std::string& id, const RemoteViewer::Peer& peer,
                         const Access::Grant& grant, const std::string& project) {
  // Never waits on the queue: a holder whose backlog is full fails the connect like a dead one.
  int fd = ovix::connect_unix(server.settings().sessionsDir + "/" + id + ".sock", SOCK_NONBLOCK);
  // A socket another user put in place is not a session of ours.
  if (fd >= 0 && !ovix::peer_is_own_user(fd)) {
    ::close(fd);
    fd = -1;
  }
  std::shared_ptr<AttachBridge> attach(new AttachBridge(server, connection));
  asio::error_code error;
  if (fd >= 0) {
    attach->holder_.assign(asio::local::stream_protocol(), fd, error);
    if (error) ::close(fd);
  }
  if (fd < 0 || error) {
    ListenerServer::reply(connection, {{"error", "no session " + id}});
    return;
  }

  attach->key_ = freshLiveKey();
  attach->actor_ = Access::actor(peer, grant);
  attach->id_ = id;
  attach->project_ = project;
  attach->grant_ = grant;

  // The hello goes whole before anything the remote sends. A holder that has gone is noticed when
  // its output ends.
  asio::write(attach->holder_,
              asio::buffer(TermRude::json(holderHello(grant.role, attach->actor_))), error);
  // Keystrokes and their echoes are small: send them at once.
  connection->set_option(asio::ip::tcp::no_delay(true), error);

  server.log("I", "remote: " + attach->actor_ + " attached to " + id + " as " +
                      std::string(name(grant.role)) +
                      (canType(grant.role) ? " (can type)" : " (read-only)"));

  LiveTable::Live entry;
  entry.login = grant.login;
  entry.actor = attach->actor_;
  entry.session = id;
  entry.project = project;
  entry.role = grant.role;
  entry.since = server.settings().now();
  entry.conn = connection;
  entry.goodbye = [attach](const std::string& reason) { return attach->goodbye(reason); };
  entry.stop = [attach] { attach->stop(); };
  server.liveTable().add(attach->key_, std::move(entry));

  attach->readRemote();
  attach->started_ = server.settings().now();
  // `granted` is the first frame the remote gets; the holder's bytes follow once it is sent.
  auto granted = std::make_shared<std::string>(TermRude::json(
      {{"actor", attach->actor_}, {"op", "granted"}, {"role", std::string(name(grant.role))}}));
  attach->send(*granted, [attach, granted] { attach->afterSend(); });
}

template <typename Then>
void AttachBridge::send(std::string_view bytes, Then then) {
  sending_ = true;
  asio::async_write(*remote_, asio::buffer(bytes.data(), bytes.size()),
                    [self = shared_from_this(), then](const asio::error_code&, std::size_t) {
                      self->sending_ = false;
                      then();
                    });
}

template <typename Socket>
void AttachBridge::readInto(Socket& socket, std::array<char, kRelayChunk>& buffer,
                            void (AttachBridge::*then)(const asio::error_code&, std::size_t)) {
  socket.async_read_some(asio::buffer(buffer), [self = shared_from_this(), then](
                                                   const asio::error_code& error,
                                                   std::size_t count) {
    ((*self).*then)(error, count);
  });
}

// ---- holder to remote ----

void AttachBridge::readHolder() { readInto(holder_, fromHolder_, &AttachBridge::onHolder); }

void AttachBridge::onHolder(const asio::error_code& error, std::size_t count) {
  if (error || count == 0) {
    finish();
    return;
  }
  std::string_view chunk(fromHolder_.data(), count);
  if (owedGoodbye_) {
    chunk = chunk.substr(0, cursor_.toBoundary(chunk));
  } else if (ending_) {
    // The goodbye is out: what the holder still says goes nowhere.
    readHolder();
    return;
  }
  cursor_.advance(chunk);
  bytes_ = ovix::saturating_add(bytes_, static_cast<std::int64_t>(chunk.size()));
  send(chunk, [self = shared_from_this()] { self->afterSend(); });
}

void AttachBridge::afterSend() {
  if (owedGoodbye_ && cursor_.atBoundary()) {
    sendGoodbye();
    return;
  }
  readHolder();
}

void AttachBridge::sendGoodbye() {
  auto frame = std::make_shared<std::string>(std::move(*owedGoodbye_));
  owedGoodbye_.reset();
  // The wait goes on until the goodbye is out: a remote that stopped reading holds it too.
  send(*frame, [self = shared_from_this(), frame] {
    self->boundaryTimer_.cancel();
    if (self->stopAsked_) self->shutHolder();
    // The shut-down holder side ends the reads, which finishes the attach.
    self->readHolder();
  });
}

std::string AttachBridge::goodbye(const std::string& reason) {
  std::string frame = TermRude::json({{"op", "refused"}, {"reason", reason}});
  if (ending_) return std::string();
  ending_ = true;
  if (!sending_ && cursor_.atBoundary()) return frame;
  owedGoodbye_ = std::move(frame);
  boundaryTimer_.expires_after(server_.settings().attachBoundaryWait);
  boundaryTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (error || self->finished_) return;
    // The holder never finished its frame, or the remote stopped reading: end without the
    // goodbye (or with a goodbye cut short). A remote that reads nothing would hold the send in
    // flight for ever, so its connection goes too, which ends that send.
    self->owedGoodbye_.reset();
    self->shutHolder();
    if (self->sending_) {
      asio::error_code ignored;
      self->remote_->close(ignored);
    }
  });
  return std::string();
}

void AttachBridge::stop() {
  if (owedGoodbye_) {
    stopAsked_ = true;
    return;
  }
  shutHolder();
}

void AttachBridge::shutHolder() {
  if (finished_ || holderShut_) return;
  holderShut_ = true;
  asio::error_code ignored;
  holder_.shutdown(asio::socket_base::shutdown_both, ignored);
}

void AttachBridge::finish() {
  if (finished_) return;
  finished_ = true;
  boundaryTimer_.cancel();
  server_.liveTable().remove(key_);
  const std::string reason = server_.liveTable().takeEndReason(key_).value_or("left");
  asio::error_code ignored;
  holder_.close(ignored);
  // The end of the stream first, so that what was sent is read before the connection goes.
  remote_->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  remote_->close(ignored);
  if (grant_.role == LobbyRole::owner) return;
  AccessAudit::Entry entry = server_.auditTrail().entry("attach", actor_, grant_.login, started_);
  entry.session = id_;
  entry.project = project_;
  entry.view = "terminal";
  entry.bytes = bytes_;
  entry.ended = reason;
  server_.auditTrail().write(entry);
}

// ---- remote to holder ----

void AttachBridge::readRemote() { readInto(*remote_, fromRemote_, &AttachBridge::onRemote); }

void AttachBridge::onRemote(const asio::error_code& error, std::size_t count) {
  if (error || count == 0) {
    remoteGone();
    return;
  }
  if (!canType(grant_.role) || holderShut_ || finished_) {
    readRemote();
    return;
  }
  asio::async_write(holder_, asio::buffer(fromRemote_.data(), count),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      if (error) {
                        // The holder took less than all of it: its stream of frames is broken.
                        self->shutHolder();
                        return;
                      }
                      self->readRemote();
                    });
}

void AttachBridge::remoteGone() {
  shutHolder();
  if (server_.liveTable().remove(key_)) server_.log("I", "remote: " + actor_ + " left " + id_);
}

}  // namespace mox
