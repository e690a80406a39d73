#include "listen/live_table.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "base/text/case_map.h"
#include "base/text/internet_time.h"
#include "listen/listener_server.h"

namespace mox {

void LiveTable::add(const std::string& key, Live entry) { live_[key] = std::move(entry); }

bool LiveTable::remove(const std::string& key) { return live_.erase(key) > 0; }

std::optional<std::string> LiveTable::takeEndReason(const std::string& key) {
  const auto found = endReasons_.find(key);
  if (found == endReasons_.end()) return std::nullopt;
  std::string reason = std::move(found->second);
  endReasons_.erase(found);
  return reason;
}

LiveTable::Live* LiveTable::find(const std::string& key) {
  const auto found = live_.find(key);
  return found == live_.end() ? nullptr : &found->second;
}

void LiveTable::end(const std::string& key, const std::string& reason) {
  const auto found = live_.find(key);
  if (found == live_.end()) return;
  Live entry = std::move(found->second);
  live_.erase(found);
  endReasons_[key] = reason;
  server_.log("I", "remote: dropped " + entry.actor + " from " + entry.session + " — " + reason);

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
    if (stop) server_.q().post(std::move(stop));
    return;
  }
  // Once the goodbye is written, or the write failed, the owner tears the session down and
  // closes the connection itself. The connection's sending side is left open: an owner that
  // cannot send its goodbye at once (an attach in the middle of a relayed frame) makes it empty
  // here and sends it itself a little later. A viewer that stopped reading would hold the write,
  // and with it the teardown, for ever: after the goodbye wait the connection is cancelled, which
  // fails the write and so still leads to `stop`.
  auto deadline =
      std::make_shared<asio::steady_timer>(conn->get_executor(), server_.settings().goodbyeWait);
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

std::vector<std::string> LiveTable::keys() const {
  std::vector<std::string> keys;
  keys.reserve(live_.size());
  for (const auto& item : live_) keys.push_back(item.first);
  return keys;
}

void LiveTable::endAll(const std::string& reason) {
  for (const std::string& key : keys()) end(key, reason);
}

void LiveTable::enforce(const std::string& owner, const std::vector<Access::Grant>& grants,
                        double now) {
  for (const std::string& key : keys()) {
    const auto found = live_.find(key);
    if (found == live_.end()) continue;
    const Live& entry = found->second;
    if (std::optional<std::string> reason =
            Access::dropReason(entry.login, entry.project, entry.role, owner, grants, now)) {
      end(key, *reason);
    }
  }
}

std::int64_t LiveTable::drop(const std::string& login, const std::optional<std::string>& session,
                             const std::string& reason) {
  std::int64_t dropped = 0;
  server_.q().sync([&] {
    const std::string wanted = ovix::text::to_lower(login);
    std::vector<std::string> keys;
    for (const auto& [key, entry] : live_) {
      if (entry.login == wanted && (!session || entry.session == *session)) keys.push_back(key);
    }
    for (const std::string& key : keys) end(key, reason);
    dropped = static_cast<std::int64_t>(keys.size());
  });
  return dropped;
}

std::vector<nlohmann::json> LiveTable::liveRows() {
  std::vector<nlohmann::json> rows;
  server_.q().sync([&] {
    std::vector<const Live*> entries;
    entries.reserve(live_.size());
    for (const auto& item : live_) entries.push_back(&item.second);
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
