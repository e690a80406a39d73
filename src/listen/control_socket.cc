#include "listen/control_socket.h"

#include <cerrno>
#include <chrono>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "base/unix_socket.h"
#include "listen/listener_server.h"

namespace mox {

namespace Control {

namespace {

Reply ok() { return Reply{nlohmann::json{{"ok", true}}, nullptr}; }

Reply on_status(ListenerServer& server, const nlohmann::json&) {
  return Reply{server.status(), nullptr};
}

Reply on_live(ListenerServer& server, const nlohmann::json&) {
  nlohmann::json reply{{"rows", nlohmann::json::array()}};
  for (auto& row : server.liveTable().liveRows()) reply["rows"].push_back(std::move(row));
  return Reply{std::move(reply), nullptr};
}

Reply on_drop(ListenerServer& server, const nlohmann::json& request) {
  std::optional<std::string> session;
  if (const std::string* s = ovix::json::text_field(request, "session")) session = *s;
  const std::string* reason = ovix::json::text_field(request, "reason");
  const std::int64_t dropped =
      server.liveTable().drop(ovix::json::text_or_empty(request, "login"), session,
                              reason != nullptr ? *reason : std::string("dropped by the owner"));
  return Reply{nlohmann::json{{"dropped", dropped}}, nullptr};
}

Reply on_enforce(ListenerServer& server, const nlohmann::json&) {
  server.enforceNow();
  return ok();
}

Reply on_quit(ListenerServer& server, const nlohmann::json&) {
  server.log("I", "told to quit");
  Reply reply = ok();
  reply.after = [&server] { server.quit("the listener is restarting"); };
  return reply;
}

constexpr Op kOps[] = {
    {"status", on_status}, {"live", on_live}, {"drop", on_drop},
    {"enforce", on_enforce}, {"quit", on_quit},
};

}  // namespace

const Op* findOp(std::string_view name) {
  for (const Op& op : kOps) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

std::optional<Answer> answer(ListenerServer& server, std::string_view request) {
  const auto value = nlohmann::json::parse(request, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  const std::string* name = ovix::json::text_field(value, "op");
  if (name == nullptr) return std::nullopt;

  const Op* op = findOp(*name);
  Reply reply = op ? op->handle(server, value)
                   : Reply{nlohmann::json{{"error", "unknown op"}}, nullptr};
  Answer out{ovix::json::write(reply.body, ovix::json::kLibrary).value_or(std::string()),
             std::move(reply.after)};
  out.line.push_back('\n');
  return out;
}

}  // namespace Control

namespace {

void set_io_timeouts(int fd) {
  timeval tv{};
  tv.tv_sec = Control::kIoSeconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The error number of a failed step, as the log line names it.
ovix::Error failed(int error) {
  return ovix::Error{"control socket failed: errno " + std::to_string(error), error};
}

// A stale file at `socketPath` removed, a new socket bound there (mode 0600) and listening.
ovix::Result<int> bindControl(const std::string& socketPath) {
  ::unlink(socketPath.c_str());
  // A path the address cannot hold is refused rather than cut: a cut path names another file,
  // which neither the daemon's next start would remove nor a client would find.
  const auto address = ovix::unix_address(socketPath);
  if (!address) return failed(ENAMETOOLONG);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed(errno);
  // The mask holds for the bind only, so the socket file is made 0600 whatever the user's mask.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  const int bind_error = errno;
  ::umask(previous);
  if (bound != 0) {
    ::close(fd);
    return failed(bind_error);
  }
  if (::listen(fd, Control::kBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    return failed(error);
  }
  return fd;
}

}  // namespace

std::unique_ptr<ControlSocket> serveControl(ListenerServer& server,
                                            const std::string& socketPath) {
  const ovix::Result<int> fd = bindControl(socketPath);
  if (!fd.ok()) {
    server.log("W", fd.error().message);
    return nullptr;
  }
  return std::unique_ptr<ControlSocket>(new ControlSocket(server, socketPath, *fd));
}

ControlSocket::ControlSocket(ListenerServer& server, std::string path, int fd)
    : server_(server), path_(std::move(path)), fd_(fd) {
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ControlSocket::~ControlSocket() {
  stopping_ = true;
  // Shutting the listening socket down wakes the blocked accept.
  ::shutdown(fd_, SHUT_RDWR);
  idle_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  ::close(fd_);
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return serving_ == 0; });
}

void ControlSocket::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) break;
      // Out of descriptors or memory: accepting again at once would spin, so wait a second.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::unique_lock lock(mu_);
        idle_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
      }
      continue;
    }
    {
      std::lock_guard lock(mu_);
      if (serving_ >= Control::kMaxConnections) {
        ::close(fd);
        continue;
      }
      ++serving_;
    }
    std::thread([this, fd] {
      serve(fd);
      ::close(fd);
      std::lock_guard lock(mu_);
      --serving_;
      idle_.notify_all();
    }).detach();
  }
}

void ControlSocket::serve(int fd) {
  if (!ovix::peer_is_own_user(fd)) return;
  set_io_timeouts(fd);
  char buffer[Control::kMaxRequest] = {};
  ssize_t n;
  do {
    n = ::recv(fd, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  const std::optional<Control::Answer> answer =
      Control::answer(server_, std::string_view(buffer, static_cast<std::size_t>(n)));
  if (!answer) return;
  ovix::send_all(fd, answer->line);  // a failed write is ignored: the connection closes either way
  if (answer->after) answer->after();
}

}  // namespace mox
