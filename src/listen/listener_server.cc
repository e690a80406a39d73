/*
 * Holds what the remote listener's parts share: the settings with their replaceable hooks, the
 * work queue, the pool for whois lookups, and the current acceptor, address, owner and roster
 * timer. The constructor fills each hook the caller left empty, and the accessors guard the
 * changing values with mu_. Live sessions are checked against a freshly read roster on the queue,
 * and accepted connections are handed to the attach and follow code or answered with one JSON
 * line. Teardown stops the queue first, then the tool runs, then drops the sockets and timers.
 */
#include "listen/listener_server.h"

#include <unistd.h>

#include <asio/dispatch.hpp>
#include <asio/thread_pool.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>

#include "base/boot_id.h"
#include "base/json_writer.h"
#include "core/access/access_audit.h"
#include "core/access/roster_file.h"
#include "core/common/user_folders.h"
#include "listen/attach_bridge.h"
#include "listen/follow_stream.h"
#include "listen/log.h"
#include "listen/socket_owner.h"
#include "listen/tailscale.h"

namespace mox {

namespace {
double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One slot for the whole process, shared by all servers. No lock guards it, so it has to be set
// before other threads read it.
std::string& digest_slot() {
  static std::string digest;
  return digest;
}
}  // namespace

// Hooks left empty here are filled in by the constructor.
ListenerServer::Settings ListenerServer::defaults() {
  Settings settings;
  settings.home = home_folder();
  settings.sessionsDir = RemoteViewer::sessionsDir(settings.home);
  settings.rosterPath = Access::defaultPath(settings.home);
  settings.auditPath = AccessAudit::defaultPath(settings.home);
  settings.tailscaleLocations = {"/usr/bin/tailscale", "/usr/local/bin/tailscale"};
  settings.bootId = ovix::boot_id();
  settings.now = wallClock;
  return settings;
}

ListenerServer::ListenerServer() : ListenerServer(defaults()) {}

// The other members are built from settings_, since the parameter has been moved from by then. The
// lambdas look up settings_.now when they are called, so they see the clock the body may still
// fill in. The pool gets at least one thread even when parallel is 0, because with none a queued
// lookup would never run.
ListenerServer::ListenerServer(Settings settings)
    : settings_(std::move(settings)),
      q_("mox.remote"),
      admission_(settings_.admission),
      whois_(std::make_unique<asio::thread_pool>(
          std::max<std::size_t>(1, settings_.admission.parallel))),
      peerLines_(q_.context(),
                 {.now = [this] { return settings_.now(); },
                  .write = [this](const PeerLine& line) { log(line.level, line.message); },
                  .fold =
                      [](const RefusalRation<PeerLine>::Folded& folded) {
                        // A folded line takes the level of the first refusal it stands for.
                        return PeerLine{folded.first.level, "remote: refused " + folded.source +
                                                                " \u2014 " +
                                                                foldedWords(folded.count)};
                      }}),
      audit_(*this),
      live_(*this),
      sessions_(*this) {
  if (!settings_.now) settings_.now = wallClock;
  if (!settings_.address || !settings_.whois) {
    // Both hooks share one tool object, kept alive by the copies they capture. It is given the
    // descriptor of toolRuns_, which is how the cancel in endToolRuns reaches its runs.
    auto tool = std::make_shared<const Tailscale>(settings_.tailscaleLocations, toolRuns_.fd());
    if (!settings_.address) settings_.address = [tool] { return tool->address(); };
    if (!settings_.whois) {
      settings_.whois = [tool](const std::string& address) { return tool->whois(address); };
    }
  }
  if (!settings_.interfaceAddresses || !settings_.socketOwner || !settings_.portHolder) {
    // One kernel object serves whichever of the three hooks are missing; when all are supplied,
    // none is made.
    auto kernel = std::make_shared<SocketOwner::Kernel>();
    if (!settings_.portHolder) {
      settings_.portHolder = [kernel](const asio::ip::tcp::endpoint& wanted) {
        return kernel->holder(wanted);
      };
    }
    if (!settings_.interfaceAddresses) {
      settings_.interfaceAddresses = [kernel] { return kernel->interfaceAddresses(); };
    }
    if (!settings_.socketOwner) {
      settings_.socketOwner = [kernel](const asio::ip::tcp::endpoint& peer,
                                       const asio::ip::tcp::endpoint& ours) {
        return kernel->owner(peer, ours);
      };
    }
  }
  // A hook that does nothing, so that calling end needs no check for an empty function.
  if (!settings_.end) settings_.end = [](int) {};
}

void ListenerServer::log(std::string_view level, std::string_view message) const {
  if (settings_.log) {
    settings_.log->write(level, message);
  } else {
    Log::write(level, message);
  }
}

// Goes through the ration kept per address instead of straight to log, so that repeated refusals
// can be folded into one line.
void ListenerServer::peerLog(const std::string& address, std::string_view level,
                             std::string_view message) {
  peerLines_.refuse(address, PeerLine{std::string(level), std::string(message)});
}

void ListenerServer::flushPeerLog() { peerLines_.flush(); }

void ListenerServer::endToolRuns() {
  // The cancel comes before the join, which would otherwise wait for a running tool to finish by
  // itself.
  toolRuns_.cancel();
  // Runs not yet begun are dropped; those going end at once (the cancel), and their answers then
  // find the queue stopped.
  whois_->stop();
  // After this no pool thread is left to use the hooks or this server.
  whois_->join();
}

// mu_ is taken only once the queue is stopped and the pool joined. Held any earlier, it could
// block a lookup that needs it while this thread waits for that same lookup.
ListenerServer::~ListenerServer() {
  q_.stop();
  endToolRuns();
  // Sockets and timers made on the queue's context go before the context itself (the parts'
  // go with them, before q_).
  std::lock_guard lock(mu_);
  listener_.reset();
  rosterTimer_.reset();
}

// Gives the grants valid at `now`, or none when the roster has no text. The reason for ignoring a
// roster is logged when it changes: the same reason on three checks in a row gives one line, but a
// good read in between clears it, so its return is logged again.
std::vector<Access::Grant> ListenerServer::rosterGrants(double now) {
  Access::RosterText roster = Access::readRoster(settings_.rosterPath);
  if (!roster.ignored.empty() && roster.ignored != rosterIgnored_) {
    log("W", "roster ignored: " + roster.ignored);
  }
  rosterIgnored_ = std::move(roster.ignored);
  if (roster.text.empty()) return {};
  return Access::parse(roster.text, now).grants;
}

// Without a known owner login or a live entry it returns before the roster is read.
void ListenerServer::enforce() {
  const std::optional<std::string> ownerLogin = owner();
  if (!ownerLogin || live_.empty()) return;
  const double now = settings_.now();
  // Read anew on every check, so an edit of the roster takes effect at the next one. A roster
  // that cannot be read or trusted grants nothing.
  live_.enforce(*ownerLogin, rosterGrants(now), now);
}

// Only posts the check, so the caller may be on another thread and must not expect it to be done
// on return.
void ListenerServer::enforceNow() {
  q_.post([this] { enforce(); });
}

// Hands out a copy of the shared handle, so the acceptor stays alive for the caller even if
// setListener replaces it once the lock is released.
ListenerServer::Acceptor ListenerServer::listener() const {
  std::lock_guard lock(mu_);
  return listener_;
}
// Setting null is what makes status report "serving" as false.
void ListenerServer::setListener(Acceptor listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}
std::optional<std::string> ListenerServer::ip() const {
  std::lock_guard lock(mu_);
  return ip_;
}
void ListenerServer::setIp(std::optional<std::string> ip) {
  std::lock_guard lock(mu_);
  ip_ = std::move(ip);
}
std::optional<std::string> ListenerServer::owner() const {
  std::lock_guard lock(mu_);
  return owner_;
}
void ListenerServer::setOwner(std::optional<std::string> owner) {
  std::lock_guard lock(mu_);
  owner_ = std::move(owner);
}
ListenerServer::Timer ListenerServer::rosterTimer() const {
  std::lock_guard lock(mu_);
  return rosterTimer_;
}
void ListenerServer::setRosterTimer(Timer timer) {
  std::lock_guard lock(mu_);
  rosterTimer_ = std::move(timer);
}

const std::string& ListenerServer::startedDigest() { return digest_slot(); }
void ListenerServer::setStartedDigest(std::string digest) { digest_slot() = std::move(digest); }

namespace {
// The reply's bytes: the object (compact, sorted keys, "/" as "\/"), or nothing when it cannot be
// written, then a line feed.
std::string reply_line(const nlohmann::json& object) {
  std::string line = ovix::json::write(object, ovix::json::kLibrary).value_or(std::string());
  line.push_back('\n');
  return line;
}
}  // namespace

// Sends, shuts down and closes before returning, so the line can be a plain local.
void ListenerServer::replyAtOnce(const Connection& connection, const nlohmann::json& object) {
  const std::string line = reply_line(object);
  asio::error_code ignored;
  // Non-blocking, so that a peer with a full receive window cannot hold up the caller; what does
  // not fit is dropped.
  connection->non_blocking(true, ignored);
  connection->send(asio::buffer(line), 0, ignored);
  connection->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  connection->close(ignored);
}

// Returns before the line is written. The handlers share ownership of the line and the connection,
// since asio does not copy the buffer and both must outlive this call. A failed write closes the
// socket as well.
void ListenerServer::reply(const Connection& connection, const nlohmann::json& object) {
  auto line = std::make_shared<std::string>(reply_line(object));
  // Starts the write on the connection's own executor, at once when the caller is already running
  // there.
  asio::dispatch(connection->get_executor(), [connection, line] {
    asio::async_write(*connection, asio::buffer(*line),
                      [connection, line](const asio::error_code&, std::size_t) {
                        // The line is followed by the end of the stream, then the socket goes.
                        asio::error_code ignored;
                        connection->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                        connection->close(ignored);
                      });
  });
}

void ListenerServer::attach(const Connection& connection, const std::string& id,
                            const RemoteViewer::Peer& peer, const Access::Grant& grant,
                            const std::string& project) {
  AttachBridge::start(*this, connection, id, peer, grant, project);
}

void ListenerServer::follow(const Connection& connection, const std::string& id,
                            std::optional<std::uint64_t> cursor,
                            std::optional<std::string> transcript, std::int64_t lines,
                            bool digest, bool orient, const RemoteViewer::Peer& peer,
                            const Access::Grant& grant, const std::string& project) {
  // Passed on as asked: FollowStream::start clamps lines to its range and turns digest on for an
  // orientation and for anybody but the owner.
  FollowStream::start(*this, connection, id, cursor, std::move(transcript), lines, digest, orient,
                      peer, grant, project);
}

nlohmann::json ListenerServer::status() const {
  // One lock over the whole reply keeps its fields from the same moment. The members are read
  // directly because listener(), ip() and owner() would each take mu_ again.
  std::lock_guard lock(mu_);
  return nlohmann::json{{"serving", listener_ != nullptr},
                        {"ip", ip_.value_or("")},
                        {"owner", owner_.value_or("")},
                        {"reason", whyNot_},
                        {"binary_digest", startedDigest()},
                        {"pid", static_cast<std::int64_t>(::getpid())}};
}

}  // namespace mox
