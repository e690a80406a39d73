// What the in-process tests of the remote-viewer service share: a home folder of their own with
// the service's folders under it, a ListenerServer whose settings point there (its own log, its
// end recorded), and loopback connections whose server end lives on the service's queue while
// the test reads and writes the client end with plain blocking calls.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "base/boot_id.h"
#include "base/files.h"
#include "base/private_folder.h"
#include "base/result.h"
#include "base/whole_file.h"
#include "core/access/access.h"
#include "core/access/access_audit.h"
#include "core/access/remote_viewer.h"
#include "core/common/user_folders.h"
#include "listen/listener_server.h"
#include "listen/log.h"
#include "temp_dir.h"

namespace mox::test {

// A fresh home folder with the service's folders, and the settings of a server that keeps to it.
class ListenHome {
 public:
  ListenHome() : home_(dir_.path()) {
    ovix::ensure_private_folder(sessionsDir());
    ovix::ensure_private_folder(home_ + "/.config/mox");
    ovix::ensure_private_folder(home_ + "/Library/Logs/Mox");
  }

  const std::string& home() const { return home_; }
  std::string sessionsDir() const { return RemoteViewer::sessionsDir(home_); }
  std::string logPath() const { return home_ + "/Library/Logs/Mox/listener.log"; }
  std::string auditPath() const { return AccessAudit::defaultPath(home_); }
  std::string rosterPath() const { return Access::defaultPath(home_); }
  // Where the server looks for the `tailscale` tool (nothing is there unless a test puts it).
  std::string tailscalePath() const { return home_ + "/bin/tailscale"; }

  ListenerServer::Settings settings() {
    ListenerServer::Settings s;
    s.home = home_;
    s.sessionsDir = sessionsDir();
    s.rosterPath = rosterPath();
    s.auditPath = auditPath();
    s.tailscaleLocations = {tailscalePath()};
    s.port = 0;
    s.bootId = ovix::boot_id();
    s.log = log_;
    s.now = [] {
      return std::chrono::duration<double>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    auto exited = exited_;
    s.end = [exited](int status) { exited->store(status); };
    return s;
  }

  // The status the server ended with, or -1 while it has not ended.
  int exitStatus() const { return exited_->load(); }

  // Everything logged so far.
  std::string logText() {
    log_->flush();
    return ovix::files::read_all(logPath()).value_or("");
  }
  std::vector<AccessAudit::Entry> audit() const { return AccessAudit::recent(1000, auditPath()); }

  void writeRoster(const std::string& text) { write(rosterPath(), text); }
  // <sessions>/<id>.json; `holder_pid` defaults to the test's parent process, which lives while
  // the test runs (the listener never counts its own process as a holder).
  void writeRecord(const std::string& id, nlohmann::json record) {
    if (!record.contains("holder_pid")) record["holder_pid"] = static_cast<int>(::getppid());
    if (!record.contains("id")) record["id"] = id;
    write(sessionsDir() + "/" + id + ".json", record.dump());
  }
  void write(const std::string& path, const std::string& text) {
    ovix::files::write_whole(path, text);
  }

 private:
  ovix::test::TempDir dir_;
  std::string home_;
  std::shared_ptr<ListenerLog> log_ =
      std::make_shared<ListenerLog>(dir_.path() + "/Library/Logs/Mox/listener.log");
  std::shared_ptr<std::atomic<int>> exited_ = std::make_shared<std::atomic<int>>(-1);
};

// A loopback TCP connection: `server` is made on the server's queue, as the listener's accepted
// connections are; `client` is a blocking descriptor the test owns.
struct Wire {
  ListenerServer::Connection server;
  int client = -1;
  Wire() = default;
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;
  Wire(Wire&& other) noexcept : server(std::move(other.server)), client(other.client) {
    other.client = -1;
  }
  ~Wire() {
    if (client >= 0) ::close(client);
  }
  // The client shuts its sending side (the server sees the end of the stream).
  void shutdownSend() const { ::shutdown(client, SHUT_WR); }
};

inline Wire connect(ListenerServer& server) {
  using asio::ip::tcp;
  Wire wire;
  auto acceptor = std::make_shared<tcp::acceptor>(
      server.q().context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(acceptor->local_endpoint().port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  wire.client = fd;
  wire.server = std::make_shared<tcp::socket>(server.q().context());
  server.q().sync([&] { acceptor->accept(*wire.server); });
  return wire;
}

// Reads what is there within `wait`, at most until the stream ends; appends to `into`. Whether
// the stream ended.
inline bool readFor(int fd, std::string& into, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads until `done(received)` holds or the stream ends or 20 s pass; what was received.
template <typename Done>
std::string readUntil(int fd, Done done, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  std::string received;
  auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  while (!done(received)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

// Everything until the stream ends (or 20 s pass).
inline std::string readToEnd(int fd) {
  return readUntil(fd, [](const std::string&) { return false; });
}

// What start() or ensure() answered: whether it serves, and what on or why not.
inline std::pair<bool, std::string> said(const ovix::Result<std::string>& answer) {
  if (answer.ok()) return {true, *answer};
  return {false, answer.error().message};
}

// Waits up to 20 s for `condition`, polling; whether it held.
template <typename Condition>
bool eventually(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace mox::test
