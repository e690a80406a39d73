#include "listen/daemon.h"

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "core/access/remote_viewer.h"
#include "core/access/user_folders.h"
#include "listen/control_socket.h"
#include "listen/file_digest.h"
#include "listen/listener_server.h"
#include "listen/log.h"

namespace mox::Daemon {

std::string stateFolder(std::string_view home) {
  return std::string(home) + "/Library/Application Support/Mox";
}

std::string lockPath(std::string_view home) { return stateFolder(home) + "/listener.lock"; }

int takeLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string lockMessage(std::string_view path) {
  return "mox-listen: another instance holds " + std::string(path) + "\n";
}

void Ticker::tick() {
  auto [serving, why] = ensure_();
  if (serving) {
    lastWhy_.clear();
    return;
  }
  if (why != lastWhy_) log_("W", "not serving: " + why);
  lastWhy_ = std::move(why);
}

namespace {

// The SIGTERM handler, re-armed after each signal: a second SIGTERM during the quit's grace asks
// again, which changes nothing.
void awaitTerm(asio::signal_set& term, ListenerServer& server) {
  term.async_wait([&term, &server](const asio::error_code& error, int) {
    if (error) return;
    server.log("I", "SIGTERM");
    server.quit("this Mac stopped serving");
    awaitTerm(term, server);
  });
}

// Runs tick() now and then every kTickSeconds, each firing scheduled from the last one's due time
// so the period does not drift.
void scheduleTicks(asio::steady_timer& timer, Ticker& ticker) {
  timer.expires_at(timer.expiry() + std::chrono::seconds(kTickSeconds));
  timer.async_wait([&timer, &ticker](const asio::error_code& error) {
    if (error) return;
    ticker.tick();
    scheduleTicks(timer, ticker);
  });
}

std::string executableDigest(const char* argv0) {
  if (auto digest = RemoteViewer::digest("/proc/self/exe")) return *digest;
  if (argv0 != nullptr) {
    if (auto digest = RemoteViewer::digest(argv0)) return *digest;
  }
  return "";
}

}  // namespace

int run(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);

  const std::string home = home_folder();
  const std::string lock = lockPath(home);
  // The folder is made private (0700) and used only while it is a real folder of this user that
  // nobody else may write to: another user must not be able to take our lock or put a socket of
  // theirs where our tools connect. When it is not, the lock counts as refused.
  const int lockFD = ensure_private_folder(stateFolder(home)) ? takeLock(lock) : -1;
  if (lockFD < 0) {
    const std::string message = lockMessage(lock);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    return kLockRefused;
  }

  // The log and the audit trail are kept in a folder nobody else may write to: one of ours that
  // others could is tightened, one that is not ours (or a link) is refused, as every line
  // written there could be rewritten or withheld by its owner.
  const std::string logs = parent_folder(Log::defaultPath(home));
  const KeptFolder kept = keep_private_folder(logs);
  if (kept == KeptFolder::unusable) {
    const std::string message = "mox-listen: " + logs + " is not a private folder of yours\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    return kLockRefused;
  }

  asio::io_context mainQueue;
  std::signal(SIGTERM, SIG_IGN);
  asio::signal_set term(mainQueue, SIGTERM);

  ListenerServer::setStartedDigest(executableDigest(argc > 0 ? argv[0] : nullptr));
  ListenerServer& srv = ListenerServer::shared();
  awaitTerm(term, srv);
  // Kept for the life of the process, like the lock: run() never returns from here on.
  const auto control = serveControl(srv, RemoteViewer::controlSocket(home));

  srv.log("I", "starting, pid " + std::to_string(::getpid()));
  if (kept == KeptFolder::tightened) srv.log("W", Log::tightenedMessage(logs));
  Ticker ticker([&srv] { return srv.ensure(); },
                [&srv](std::string_view level, std::string_view message) {
                  srv.log(level, message);
                });
  ticker.tick();

  asio::steady_timer timer(mainQueue);
  timer.expires_at(std::chrono::steady_clock::now());
  scheduleTicks(timer, ticker);

  // The timer always has its next firing pending, so the loop never runs out of work.
  for (;;) mainQueue.run();
}

}  // namespace mox::Daemon
