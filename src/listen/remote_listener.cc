// The remote listener's lifecycle and the admission of each peer.
//
// Lifecycle. ensure(), start() and stop() run on the main queue (the daemon's tick): they ask the
// address and whois settings (the `tailscale` tool) synchronously for this machine's address and
// owner, and make or drop the listening socket. Everything that touches the socket afterwards
// (the accept loop, closing it, the roster timer) runs on q(), because Asio objects are not safe
// to use from two threads at once; the main queue only hands them over. When the port is taken,
// the reason names who holds it (listen/port_held.h), and the next tick tries again.
//
// Admission, on q(): the peer is named by the whois setting (`tailscale whois`) on its address,
// its grant resolved from the roster (read afresh), then one request line is read and handed to
// the request table (listen/requests.h). Whois runs on a pool of its own, never on q(): its
// answers are kept per address for a while, at most a few runs go at once, and the connections
// waiting for them are capped per address and in all (Admission), so neither a flood of
// connections nor a peer whose whois hangs holds up anybody else. A connection over the caps is
// told that the service is busy before it is closed; addresses admitted lately have places of
// their own beyond the caps. The refusals' log lines are rationed per address (peerLog).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "base/utf8.h"
#include "listen/exit_status.h"
#include "listen/listener_server.h"
#include "listen/local_peer.h"
#include "listen/port_held.h"
#include "listen/requests.h"
#include "listen/tailscale.h"

namespace mox {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTailnetPrefix = "100.";
// A request line must arrive whole (line feed included, within kMaxRequestLine bytes) within
// this time; a peer that trickles or stalls is a bad request, not a held connection.
constexpr auto kRequestLineWait = std::chrono::seconds(5);
constexpr auto kRosterEvery = std::chrono::seconds(3);
// A quit ends the service this long after it ended the live sessions, so their goodbyes can go
// out...
constexpr auto kQuitEndAfter = std::chrono::milliseconds(400);
// ...and waits on, at most this long after the quit, while ended sessions have not yet finished
// (their audit entries are written when they finish).
constexpr auto kQuitDrainBound = std::chrono::seconds(3);
constexpr auto kQuitDrainPoll = std::chrono::milliseconds(50);
constexpr auto kFailedEndAfter = std::chrono::milliseconds(200);
// Out of descriptors or memory: accepting again at once would fail again at once.
constexpr auto kAcceptBackOff = std::chrono::seconds(1);
constexpr int kKeepAliveIdle = 30;
constexpr int kKeepAliveInterval = 10;
constexpr int kKeepAliveProbes = 3;

constexpr std::string_view kNoAddress = "no Tailscale IPv4 address (is Tailscale up?)";
constexpr std::string_view kNoOwner = "tailscale whois could not name this machine's owner";
constexpr std::string_view kStoppedServing = "this Mac stopped serving";
constexpr std::string_view kBusy = "busy: too many connections waiting for admission";
constexpr std::string_view kDash = " \u2014 ";

std::string str(std::string_view text) { return std::string(text); }

// Keep-alive with the service's times: a peer that vanished without a word is noticed within
// about a minute. Set on the listening socket (accepted sockets inherit it) and again on each
// accepted socket, so no connection depends on the inheritance.
void keep_alive(int fd) {
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdle, sizeof kKeepAliveIdle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveInterval, sizeof kKeepAliveInterval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

// The peer's address as text: an IPv4 peer seen through an IPv6 socket as its IPv4 form, and
// without an interface scope.
std::string peer_address(const asio::ip::address& address) {
  std::string text;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    text = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  } else {
    text = address.to_string();
  }
  const std::size_t scope = text.find('%');
  if (scope != std::string::npos && scope > 0) text.resize(scope);
  return text;
}

// Errors of accept() that belong to one pending connection (Linux passes those on), not to the
// listening socket: the next accept may well succeed.
bool connection_error(int error) {
  switch (error) {
    case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EINTR:
    case EAGAIN: case EPERM: case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

bool resource_error(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The listener cannot go on: the service ends with kListenerFailed a moment later. On q().
void fail_listener(ListenerServer* server, const asio::error_code& error) {
  server->log("I", "remote: listener failed: " + error.message());
  server->log("W", "remote: could not hold the port, exiting");
  auto timer = std::make_shared<asio::steady_timer>(server->q().context(), kFailedEndAfter);
  timer->async_wait([server, timer](const asio::error_code& error) {
    if (!error) server->settings().end(ListenExit::kListenerFailed);
  });
}

// Accepts connections until the listener is closed (stop, quit) or fails. On q().
void serve(ListenerServer* server, const ListenerServer::Acceptor& acceptor) {
  acceptor->async_accept([server, acceptor](const asio::error_code& error, tcp::socket socket) {
    if (!error) {
      server->accept(std::make_shared<tcp::socket>(std::move(socket)));
      serve(server, acceptor);
      return;
    }
    if (error == asio::error::operation_aborted || !acceptor->is_open()) {
      server->log("I", "remote: listener cancelled");
      return;
    }
    if (connection_error(error.value())) {
      serve(server, acceptor);
      return;
    }
    if (resource_error(error.value())) {
      auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(), kAcceptBackOff);
      timer->async_wait([server, acceptor, timer](const asio::error_code&) {
        if (acceptor->is_open()) {
          serve(server, acceptor);
        } else {
          server->log("I", "remote: listener cancelled");
        }
      });
      return;
    }
    fail_listener(server, error);
  });
}

// The roster check every 3 seconds while this timer is the server's. On q().
void arm_roster(ListenerServer* server, const ListenerServer::Timer& timer) {
  timer->expires_at(timer->expiry() + kRosterEvery);
  timer->async_wait([server, timer](const asio::error_code& error) {
    // A stop clears the timer before its cancel reaches q(): a firing already queued ends here.
    if (error || server->rosterTimer() != timer) return;
    server->enforce();
    arm_roster(server, timer);
  });
}

// Ends the service once the quit's delay has passed and every ended session has finished (its
// owner took its reason out, after writing its audit entry), or at the bound. A session that
// began after the quit's ending step (its request was already being read) is ended here with the
// same reason. On q().
void end_when_drained(ListenerServer* server, const std::shared_ptr<asio::steady_timer>& timer,
                      const std::string& reason, Clock::time_point bound) {
  timer->async_wait([server, timer, reason, bound](const asio::error_code& error) {
    if (error) return;
    server->liveTable().endAll(reason);
    const bool drained = server->liveTable().drained();
    if (drained || Clock::now() >= bound) {
      server->auditTrail().flush();
      server->flushPeerLog();
      server->settings().end(ListenExit::kOk);
      return;
    }
    timer->expires_after(kQuitDrainPoll);
    end_when_drained(server, timer, reason, bound);
  });
}

// The request line: the bytes before the first line feed, which must come within the first
// kMaxRequestLine bytes and within kRequestLineWait (several receives are fine). Nothing for a
// longer line, a slow one, or a stream that ends or fails first. On q().
void read_line(const ListenerServer::Connection& connection,
               std::function<void(std::optional<std::string>)> done) {
  struct Reading {
    explicit Reading(const tcp::socket::executor_type& executor) : timer(executor) {}
    std::string bytes;
    asio::steady_timer timer;
    bool finished = false;
  };
  auto reading = std::make_shared<Reading>(connection->get_executor());
  reading->timer.expires_after(kRequestLineWait);
  reading->timer.async_wait([connection, reading](const asio::error_code& error) {
    if (error || reading->finished) return;
    asio::error_code ignored;
    connection->cancel(ignored);  // the read below ends with operation_aborted
  });
  asio::async_read_until(
      *connection, asio::dynamic_buffer(reading->bytes, RemoteViewer::kMaxRequestLine), '\n',
      [reading, done = std::move(done)](const asio::error_code& error, std::size_t length) {
        reading->finished = true;
        reading->timer.cancel();
        if (error || length == 0) {
          done(std::nullopt);
          return;
        }
        done(ovix::utf8::lossy(std::string_view(reading->bytes).substr(0, length - 1)));
      });
}

double monotonic_seconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// The rest of admission once the peer is named (or known to be nobody): its grant from the
// roster, read afresh, then its request line, or the refusal. On q().
void admit(ListenerServer& server, const ListenerServer::Connection& connection,
           const std::string& address, const std::optional<RemoteViewer::Peer>& peer) {
  const double now = server.settings().now();
  const std::vector<Access::Grant> grants = server.rosterGrants(now);
  const std::optional<std::string> owner = server.owner();
  std::optional<Access::Grant> grant;
  if (peer && owner) grant = Access::resolve(peer->login, peer->tags, *owner, grants, now);
  if (!grant) {
    server.peerLog(address, "W", "remote: refused " + address + str(kDash) + "not " +
                                     owner.value_or("the owner") + " by tailscale whois");
    ListenerServer::reply(connection, nlohmann::json{{"error", "not allowed"}});
    return;
  }
  server.admission().admitted(address, monotonic_seconds());
  read_line(connection, [&server, connection, address, peer = *peer,
                         grant = *grant](std::optional<std::string> line) {
    dispatchRequest(server, connection, address, line, peer, grant);
  });
}

}  // namespace

ovix::Result<std::string> ListenerServer::ensure() {
  const ovix::Result<std::string> serves = [this] {
    if (listener()) {
      if (const ovix::Result<std::string> address = settings().address(); address.ok()) {
        const std::optional<std::string> current = ip();
        if (current && *address == *current) return start();
        log("I",
            "remote: tailnet address moved from " + current.value_or("?") + " to " + *address);
        stop();
      }
    }
    return start();
  }();
  std::lock_guard lock(mu_);
  whyNot_ = serves.ok() ? "" : serves.error().message;
  return serves;
}

ovix::Result<std::string> ListenerServer::start() {
  if (Acceptor existing = listener()) {
    std::uint16_t port = settings().port;
    q().sync([&] {
      asio::error_code ignored;
      port = existing->local_endpoint(ignored).port();
    });
    return "serving on " + ip().value_or("?") + ":" + std::to_string(port);
  }
  const ovix::Result<std::string> address = settings().address();
  if (!address.ok()) {
    // A missing tool is its own reason; otherwise what the tool said follows the usual one.
    const ovix::Error& why = address.error();
    if (why.code == Tailscale::kMissing) return ovix::Error{why.message};
    if (why.message.empty()) return ovix::Error{str(kNoAddress)};
    return ovix::Error{str(kNoAddress) + "; " + why.message};
  }
  if (!address->starts_with(kTailnetPrefix)) return ovix::Error{str(kNoAddress)};
  std::optional<RemoteViewer::Peer> me = settings().whois(*address);
  if (!me) return ovix::Error{str(kNoOwner)};

  // Nothing else knows the acceptor yet, so it is set up here and only then handed to q().
  asio::error_code error;
  const asio::ip::address_v4 host = asio::ip::make_address_v4(*address, error);
  auto acceptor = std::make_shared<tcp::acceptor>(q().context());
  if (!error) acceptor->open(tcp::v4(), error);
  if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) {
    keep_alive(acceptor->native_handle());
    acceptor->bind(tcp::endpoint(host, settings().port), error);
  }
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  std::uint16_t port = 0;
  if (!error) port = acceptor->local_endpoint(error).port();
  if (error == asio::error::address_in_use) {
    // Somebody else has the port: peers that connect now reach them. Say who.
    const tcp::endpoint wanted(host, settings().port);
    return ovix::Error{PortHeld::reason(*address, settings().port, settings().portHolder(wanted))};
  }
  if (error) return ovix::Error{"listen failed: " + error.message()};

  auto timer = std::make_shared<asio::steady_timer>(q().context());
  setListener(acceptor);
  setIp(*address);
  setOwner(me->login);
  setRosterTimer(timer);
  q().post([this, acceptor, timer] {
    log("I", "remote: listener ready");
    serve(this, acceptor);
    timer->expires_at(Clock::now());
    arm_roster(this, timer);
  });
  std::string serving = "serving on " + *address + ":" + std::to_string(port) + " for " + me->login;
  log("I", "remote: " + serving);
  return serving;
}

void ListenerServer::stop() {
  Acceptor acceptor = listener();
  Timer timer = rosterTimer();
  setListener(nullptr);
  setRosterTimer(nullptr);
  q().post([this, acceptor, timer] {
    asio::error_code ignored;
    if (acceptor) acceptor->close(ignored);
    if (timer) timer->cancel();
    liveTable().endAll(str(kStoppedServing));
  });
  log("I", "remote: stopped");
}

void ListenerServer::quit(const std::string& reason) {
  q().post([this, reason] {
    liveTable().endAll(reason);
    if (Acceptor acceptor = listener()) {
      asio::error_code ignored;
      acceptor->close(ignored);
      setListener(nullptr);
    }
    auto timer = std::make_shared<asio::steady_timer>(q().context(), kQuitEndAfter);
    end_when_drained(this, timer, reason, Clock::now() + kQuitDrainBound);
  });
}

void ListenerServer::accept(Connection connection) {
  asio::error_code error;
  keep_alive(connection->native_handle());
  const tcp::endpoint remote = connection->remote_endpoint(error);
  if (error) {
    connection->close(error);
    return;
  }
  const std::string address = peer_address(remote.address());
  if (!LocalPeer::screen(*this, connection, remote, address)) return;
  Admission::Arrival arrival = admission_.arrive(
      address,
      [this, connection, address](const Admission::Answer& peer) {
        admit(*this, connection, address, peer);
      },
      monotonic_seconds());
  switch (arrival.kind) {
    case Admission::Kind::answered:
      admit(*this, connection, address, arrival.answer);
      return;
    case Admission::Kind::closed:
      if (arrival.logClosed) {
        log("W", "remote: refused " + address + str(kDash) +
                     "too many connections waiting for admission");
      }
      ListenerServer::replyAtOnce(connection, nlohmann::json{{"error", str(kBusy)}});
      return;
    case Admission::Kind::waiting:
      if (arrival.lookUp) lookUp(*arrival.lookUp);
      return;
  }
}

void ListenerServer::lookUp(const std::string& address) {
  asio::post(*whois_, [this, address] {
    Admission::Answer peer = settings().whois(address);
    q().post([this, address, peer = std::move(peer)] {
      Admission::Answered answered = admission_.answered(address, peer, monotonic_seconds());
      if (answered.lookUp) lookUp(*answered.lookUp);
      for (const Admission::Resume& resume : answered.resume) resume(peer);
    });
  });
}

}  // namespace mox
