#include "listen/daemon.h"

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "base/log_escape.h"
#include "base/private_folder.h"
#include "core/access/remote_viewer.h"
#include "core/common/user_folders.h"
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
    if (!serving_ && tell_) tell_(why);
    serving_ = true;
    lastWhy_.clear();
    return;
  }
  serving_ = false;
  if (why != lastWhy_) {
    log_("W", "not serving: " + why);
    if (tell_) {
      tell_("not serving: " + why + "; trying again every " + std::to_string(kTickSeconds) + " s");
    }
  }
  lastWhy_ = std::move(why);
}

std::string terminalLine(std::string_view text) {
  return "mox-listen: " + ovix::escape_controls(text) + "\n";
}

namespace {

// The SIGTERM handler, re-armed after each signal: a second SIGTERM during the quit's grace asks
// again, which changes nothing. SIGINT (Ctrl-C in the terminal it was started from) quits the
// same way, so the control socket is removed then too.
void awaitTerm(asio::signal_set& term, ListenerServer& server) {
  term.async_wait([&term, &server](const asio::error_code& error, int signal) {
    if (error) return;
    server.log("I", signal == SIGINT ? "SIGINT" : "SIGTERM");
    server.quit("this Mac stopped serving");
    awaitTerm(term, server);
  });
}

// The daemon's one server: the defaults, but its exit removes the control socket first. Never
// destroyed: its queue may be the thread that ends the process.
ListenerServer& daemonServer(const std::string& controlPath) {
  ListenerServer::Settings settings = ListenerServer::defaults();
  settings.exit = [controlPath, exit = std::move(settings.exit)](int status) {
    // Only a socket: whatever else sits there is not ours to remove.
    struct stat st {};
    if (::lstat(controlPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      ::unlink(controlPath.c_str());
    }
    exit(status);
  };
  static ListenerServer* server = new ListenerServer(std::move(settings));
  return *server;
}

void writeErr(std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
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
  const int lockFD = ovix::ensure_private_folder(stateFolder(home)) ? takeLock(lock) : -1;
  if (lockFD < 0) {
    const std::string message = lockMessage(lock);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    return kLockRefused;
  }

  // The log and the audit trail are kept in a folder nobody else may write to: one of ours that
  // others could is tightened, one that is not ours (or a link) is refused, as every line
  // written there could be rewritten or withheld by its owner.
  const std::string logs = parent_folder(Log::defaultPath(home));
  const ovix::KeptFolder kept = ovix::keep_private_folder(logs);
  if (kept == ovix::KeptFolder::unusable) {
    const std::string message = "mox-listen: " + logs + " is not a private folder of yours\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
    return kLockRefused;
  }

  asio::io_context mainQueue;
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  asio::signal_set term(mainQueue, SIGTERM, SIGINT);

  ListenerServer::setStartedDigest(executableDigest(argc > 0 ? argv[0] : nullptr));
  const std::string controlPath = RemoteViewer::controlSocket(home);
  ListenerServer& srv = daemonServer(controlPath);
  awaitTerm(term, srv);
  // Kept for the life of the process, like the lock: run() never returns from here on.
  const auto control = serveControl(srv, controlPath);

  srv.log("I", "starting, pid " + std::to_string(::getpid()));
  if (kept == ovix::KeptFolder::tightened) srv.log("W", Log::tightenedMessage(logs));
  Ticker::Tell tell;
  if (::isatty(STDERR_FILENO) == 1) {
    writeErr(terminalLine("started, pid " + std::to_string(::getpid()) + "; log: " +
                          Log::defaultPath(home) + "; Ctrl-C stops it"));
    tell = [](std::string_view line) { writeErr(terminalLine(line)); };
  }
  Ticker ticker([&srv] { return srv.ensure(); },
                [&srv](std::string_view level, std::string_view message) {
                  srv.log(level, message);
                },
                std::move(tell));
  ticker.tick();

  asio::steady_timer timer(mainQueue);
  timer.expires_at(std::chrono::steady_clock::now());
  scheduleTicks(timer, ticker);

  // The timer always has its next firing pending, so the loop never runs out of work.
  for (;;) mainQueue.run();
}

}  // namespace mox::Daemon
