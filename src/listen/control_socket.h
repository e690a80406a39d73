// The daemon's control socket: a Unix stream socket (`~/Library/Application Support/Mox/
// listener.sock`, mode 0600 whatever the umask, backlog 8) through which the user's own tools ask
// the running daemon about its state and steer it. Each connection carries one request, a JSON
// object read with a single read of at most 4096 bytes, and gets at most one reply, one compact
// sorted-key JSON line ("/" written as "\/"); then the connection is closed.
//
//   {"op":"status"}   {"binary_digest":..,"ip":..,"owner":..,"pid":..,"reason":..,"serving":..}
//   {"op":"live"}     {"rows":[...]}                the live remote viewers
//   {"op":"drop","login":..,"session":..,"reason":..}
//                     {"dropped":<count>}           ends the matching live viewers
//   {"op":"enforce"}  {"ok":true}                   re-checks the roster (not waited for)
//   {"op":"quit"}     {"ok":true}                   the daemon quits ("the listener is restarting")
//   any other op      {"error":"unknown op"}
//
// Input that is not a JSON object with a text `op` (or a connection closed without data) is
// closed without a reply and without a log line. A request value of another kind than the one
// named (a number for `login`) counts as absent.
//
// The socket has no authentication of its own beyond its mode; each connection's peer must also
// run as this user (SO_PEERCRED), or it is closed unanswered. A client may hold a connection for
// at most kIoSeconds without sending or reading, and at most kMaxConnections are served at once:
// a same-user tool that misbehaves costs a thread for a bounded time, never the daemon.
//
// Threads: one accept thread; each accepted connection is served on a thread of its own, so
// requests run concurrently. `live` and `drop` enter the listener's queue synchronously,
// `enforce` and `quit` asynchronously; `status` reads the server's fields under their lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace mox {

class ListenerServer;

namespace Control {

inline constexpr std::size_t kMaxRequest = 4096;
inline constexpr int kBacklog = 8;
inline constexpr int kIoSeconds = 5;
inline constexpr int kMaxConnections = 32;

// What an op answers: the reply object, and what must run once the reply is on its way (the
// quit), so the reply is written before the daemon begins to end.
struct Reply {
  nlohmann::json body;
  std::function<void()> after;
};

using OpHandler = Reply (*)(ListenerServer& server, const nlohmann::json& request);

// One op of the table above.
struct Op {
  std::string_view name;
  OpHandler handle;
};

// The table's entry for `name`; null for an op it does not know.
const Op* findOp(std::string_view name);

// The answer to one request's bytes: the reply line (with its newline) and what runs after it;
// nothing when the connection is closed without a reply.
struct Answer {
  std::string line;
  std::function<void()> after;
};
std::optional<Answer> answer(ListenerServer& server, std::string_view request);

}  // namespace Control

// The running control socket. The daemon keeps it for the life of the process; tests destroy
// it, which stops accepting, closes the socket and waits for the connections being served.
class ControlSocket {
 public:
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend std::unique_ptr<ControlSocket> serveControl(ListenerServer& server,
                                                     const std::string& socketPath);
  ControlSocket(ListenerServer& server, std::string path, int fd);
  void acceptLoop();
  void serve(int fd);

  ListenerServer& server_;
  std::string path_;
  int fd_;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable idle_;
  int serving_ = 0;  // connections being served, under mu_
  std::thread acceptor_;
};

// Removes a stale file at `socketPath`, binds a new socket there (mode 0600) and starts serving.
// On failure logs "control socket failed: errno <n>" (W) and returns nothing; the daemon runs on
// without it. A path longer than a socket address holds is refused (ENAMETOOLONG), never cut.
std::unique_ptr<ControlSocket> serveControl(ListenerServer& server, const std::string& socketPath);

}  // namespace mox
