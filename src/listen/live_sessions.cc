// The table of running attaches and follows, and ending them from outside their connections: a
// roster that no longer admits a viewer, the owner's drop, a stop or a quit. The attach or
// follow that owns an entry inserts and removes it on q(); everything here runs on q() as well,
// so the table and the end reasons are never touched from two threads.
#include <algorithm>
#include <chrono>
#include <exception>

#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "base/text/case_map.h"
#include "base/text/internet_time.h"
#include "listen/listener_server.h"

namespace mox {

namespace {
// How long a goodbye may take to leave before its connection is cancelled.
}  // namespace

void ListenerServer::end(const std::string& key, const std::string& reason) {
  const auto found = live.find(key);
  if (found == live.end()) return;
  Live entry = std::move(found->second);
  live.erase(found);
  endReasons[key] = reason;
  log("I", "remote: dropped " + entry.actor + " from " + entry.session + " — " + reason);

  std::function<void()> stop = std::move(entry.stop);
  auto bytes = std::make_shared<std::string>();
  if (entry.goodbye) {
    // A goodbye that cannot be made (a reason its encoder refuses) still ends the session; an
    // exception must not leave the queue, which would end the daemon.
    try {
      *bytes = entry.goodbye(reason);
    } catch (const std::exception&) {
      bytes->clear();
    }
  }
  const Connection conn = entry.conn;
  if (!conn) {
    if (stop) q_.post(std::move(stop));
    return;
  }
  // Once the goodbye is written, or the write failed, the owner tears the session down and
  // closes the connection itself. The connection's sending side is left open: an owner that
  // cannot send its goodbye at once (an attach in the middle of a relayed frame) makes it empty
  // here and sends it itself a little later. A viewer that stopped reading would hold the write,
  // and with it the teardown, for ever: after the goodbye wait the connection is cancelled, which
  // fails the write and so still leads to `stop`.
  auto deadline = std::make_shared<asio::steady_timer>(conn->get_executor(), settings_.goodbyeWait);
  deadline->async_wait([conn](const asio::error_code& error) {
    if (error) return;  // the write finished first
    asio::error_code ignored;
    conn->cancel(ignored);
  });
  asio::async_write(
      *conn, asio::buffer(*bytes),
      [conn, bytes, deadline, stop = std::move(stop)](const asio::error_code&, std::size_t) {
        deadline->cancel();
        if (stop) stop();
      });
}

void ListenerServer::enforce() {
  const std::optional<std::string> ownerLogin = owner();
  if (!ownerLogin || live.empty()) return;
  const double now = settings_.now();
  // Read anew on every check, so an edit of the roster takes effect at the next one. A roster
  // that cannot be read or trusted grants nothing.
  const std::vector<Access::Grant> grants = rosterGrants(now);
  std::vector<std::string> keys;
  keys.reserve(live.size());
  for (const auto& item : live) keys.push_back(item.first);
  for (const std::string& key : keys) {
    const auto found = live.find(key);
    if (found == live.end()) continue;
    const Live& entry = found->second;
    if (std::optional<std::string> reason =
            Access::dropReason(entry.login, entry.project, entry.role, *ownerLogin, grants, now)) {
      end(key, *reason);
    }
  }
}

void ListenerServer::enforceNow() {
  q_.post([this] { enforce(); });
}

std::int64_t ListenerServer::drop(const std::string& login,
                                  const std::optional<std::string>& session,
                                  const std::string& reason) {
  std::int64_t dropped = 0;
  q_.sync([&] {
    const std::string wanted = ovix::text::to_lower(login);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : live) {
      if (entry.login == wanted && (!session || entry.session == *session)) keys.push_back(key);
    }
    for (const std::string& key : keys) end(key, reason);
    dropped = static_cast<std::int64_t>(keys.size());
  });
  return dropped;
}

std::vector<nlohmann::json> ListenerServer::liveRows() {
  std::vector<nlohmann::json> rows;
  q_.sync([&] {
    std::vector<const Live*> entries;
    entries.reserve(live.size());
    for (const auto& item : live) entries.push_back(&item.second);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Live* a, const Live* b) { return a->since < b->since; });
    for (const Live* entry : entries) {
      rows.push_back(nlohmann::json{{"login", entry->login},
                                    {"actor", entry->actor},
                                    {"session", entry->session},
                                    {"project", entry->project},
                                    {"role", std::string(name(entry->role))},
                                    {"since", ovix::text::internet_time_seconds(entry->since)}});
    }
  });
  return rows;
}

}  // namespace mox
