#include "listen/daemon.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "base/log_escape.h"
#include "base/numbers.h"
#include "base/private_folder.h"
#include "core/access/remote_viewer.h"
#include "core/common/user_folders.h"
#include "listen/control_socket.h"
#include "listen/exit_status.h"
#include "listen/file_digest.h"
#include "listen/listener_server.h"
#include "listen/log.h"

namespace mox::Daemon {

std::string stateFolder(std::string_view home) {
  return std::string(home) + "/Library/Application Support/Mox";
}

std::string lockPath(std::string_view home) { return stateFolder(home) + "/listener.lock"; }

namespace {
ovix::Error lockRefused(std::string_view path) {
  return ovix::Error{"another instance holds " + std::string(path), ListenExit::kRefused};
}
}  // namespace

ovix::Result<int> takeLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lockRefused(path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return lockRefused(path);
  }
  return fd;
}

std::string refusalLine(std::string_view message) {
  return "mox-listen: " + std::string(message) + "\n";
}

std::string lockMessage(std::string_view path) { return refusalLine(lockRefused(path).message); }

void MainLoop::end(int status) {
  asio::post(context_, [this, status] {
    if (status_) return;
    status_ = status;
    context_.stop();
  });
}

int MainLoop::run() {
  for (;;) {
    context_.run();
    if (status_) return *status_;
    context_.restart();
  }
}

void Ticker::tick() {
  const ovix::Result<std::string> serves = ensure_();
  if (serves.ok()) {
    if (!serving_ && tell_) tell_(*serves);
    serving_ = true;
    lastWhy_.clear();
    return;
  }
  serving_ = false;
  std::string why = serves.error().message;
  if (why != lastWhy_) {
    log_("W", "not serving: " + why);
    if (tell_) {
      tell_("not serving: " + why + "; trying again every " + std::to_string(periodSeconds_) +
            " s");
    }
  }
  lastWhy_ = std::move(why);
}

ovix::Result<Tuning> tuning(std::string_view text) {
  Tuning out;
  bool tickSet = false;
  bool cacheSet = false;
  const auto refuse = [](std::string_view why) {
    return ovix::Error{std::string(kTuningVariable) + ": " + std::string(why),
                       ListenExit::kUsage};
  };
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    // -1 for a value that is missing or no whole number: out of every bound.
    const std::int64_t value =
        eq == std::string_view::npos
            ? -1
            : ovix::text::parse_int(word.substr(eq + 1)).value_or(-1);
    if (name == "tick" && !tickSet) {
      if (value < 1 || value > kTickSeconds) {
        return refuse("tick takes whole seconds from 1 to " + std::to_string(kTickSeconds));
      }
      out.tickSeconds = static_cast<int>(value);
      tickSet = true;
    } else if (name == "whois_cache" && !cacheSet) {
      const double most = Admission::Limits{}.remember;
      if (value < 0 || static_cast<double>(value) > most) {
        return refuse("whois_cache takes whole seconds from 0 to " +
                      std::to_string(static_cast<int>(most)));
      }
      out.whoisCacheSeconds = static_cast<double>(value);
      cacheSet = true;
    } else {
      return refuse("unknown or repeated setting \"" + ovix::escape_controls(word) + "\"");
    }
  }
  return out;
}

std::string terminalLine(std::string_view text) {
  return "mox-listen: " + ovix::escape_controls(text) + "\n";
}

namespace {

// The name a quitting signal is logged by.
const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
  }
}

// The handler of the signals that quit, re-armed after each signal: a second one during the
// quit's grace asks again, which changes nothing. SIGINT (Ctrl-C in the terminal it was started
// from) and SIGHUP (that terminal closing) quit as SIGTERM does, so the tool runs still going end
// and the control socket is removed then too.
void awaitQuit(asio::signal_set& quitting, ListenerServer& server) {
  quitting.async_wait([&quitting, &server](const asio::error_code& error, int signal) {
    if (error) return;
    server.log("I", signalName(signal));
    server.quit("this Mac stopped serving");
    awaitQuit(quitting, server);
  });
}

// Whether SIGHUP was ignored when the process started: `nohup mox-listen &` asks to outlive the
// terminal, and a daemon that took SIGHUP back would quit as that terminal closes.
bool hangupIgnored() {
  struct sigaction current {};
  return ::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The daemon's one server: the defaults but for the tuning, its end posted to the main loop.
// Never destroyed, like the loop: the remote queue may still post an end while main ends the
// process.
ListenerServer& daemonServer(MainLoop& loop, const Tuning& tuned) {
  ListenerServer::Settings settings = ListenerServer::defaults();
  settings.admission.remember = tuned.whoisCacheSeconds;
  settings.end = [&loop](int status) { loop.end(status); };
  static ListenerServer* server = new ListenerServer(std::move(settings));
  return *server;
}

// Only a socket: whatever else sits at the control socket's place is not ours to remove.
void removeControlSocket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

void writeErr(std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// Runs tick() every `period` seconds from the timer's expiry, each firing scheduled from the last
// one's due time so the period does not drift.
void scheduleTicks(asio::steady_timer& timer, Ticker& ticker, int period) {
  timer.expires_at(timer.expiry() + std::chrono::seconds(period));
  timer.async_wait([&timer, &ticker, period](const asio::error_code& error) {
    if (error) return;
    ticker.tick();
    scheduleTicks(timer, ticker, period);
  });
}

std::string executableDigest(const char* argv0) {
  if (auto digest = RemoteViewer::digest("/proc/self/exe")) return *digest;
  if (argv0 != nullptr) {
    if (auto digest = RemoteViewer::digest(argv0)) return *digest;
  }
  return "";
}

// Takes the lock in the state folder. The folder is made private (0700) and used only while it
// is a real folder of this user that nobody else may write to: another user must not be able to
// take our lock or put a socket of theirs where our tools connect. When it is not, the lock
// counts as refused.
ovix::Result<int> lockState(const std::string& home) {
  const std::string lock = lockPath(home);
  if (!ovix::ensure_private_folder(stateFolder(home))) return lockRefused(lock);
  return takeLock(lock);
}

// The log and the audit trail are kept in a folder nobody else may write to: one of ours that
// others could is tightened, one that is not ours (or a link) is refused, as every line written
// there could be rewritten or withheld by its owner.
ovix::Result<ovix::KeptFolder> keepLogs(const std::string& logs) {
  const ovix::KeptFolder kept = ovix::keep_private_folder(logs);
  if (kept == ovix::KeptFolder::unusable) {
    return ovix::Error{logs + " is not a private folder of yours", ListenExit::kRefused};
  }
  return kept;
}

int refuse(const ovix::Error& error) {
  writeErr(refusalLine(error.message));
  return error.code;
}

}  // namespace

int run(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);

  const char* tuningText = std::getenv(kTuningVariable);
  const ovix::Result<Tuning> tuned = tuning(tuningText != nullptr ? tuningText : "");
  if (!tuned.ok()) return refuse(tuned.error());

  const std::string home = home_folder();
  // The descriptor is never closed: the lock is held until the process ends.
  const ovix::Result<int> lock = lockState(home);
  if (!lock.ok()) return refuse(lock.error());
  const std::string logs = parent_folder(Log::defaultPath(home));
  const ovix::Result<ovix::KeptFolder> kept = keepLogs(logs);
  if (!kept.ok()) return refuse(kept.error());

  static MainLoop* loop = new MainLoop;
  const bool hangupQuits = !hangupIgnored();
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  // Kept, like the loop: a signal set that goes puts the signals' default action back, and a
  // signal that quits arriving while main ends the process must not end it by the signal
  // instead.
  static asio::signal_set* quitting = new asio::signal_set(loop->context(), SIGTERM, SIGINT);
  if (hangupQuits) quitting->add(SIGHUP);

  ListenerServer::setStartedDigest(executableDigest(argc > 0 ? argv[0] : nullptr));
  const std::string controlPath = RemoteViewer::controlSocket(home);
  ListenerServer& srv = daemonServer(*loop, *tuned);
  awaitQuit(*quitting, srv);
  // Kept for the life of the process, like the lock: its threads may still be serving a request
  // while the process ends, so it is never destroyed.
  [[maybe_unused]] ControlSocket* control = serveControl(srv, controlPath).release();

  srv.log("I", "starting, pid " + std::to_string(::getpid()));
  if (*kept == ovix::KeptFolder::tightened) srv.log("W", Log::tightenedMessage(logs));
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
                std::move(tell), tuned->tickSeconds);
  ticker.tick();

  asio::steady_timer timer(loop->context());
  timer.expires_at(std::chrono::steady_clock::now());
  scheduleTicks(timer, ticker, tuned->tickSeconds);

  // The timer always has its next firing pending, so the loop runs until the listener posts its
  // end.
  const int status = loop->run();
  // Nothing more happens to a session once the remote queue has stopped; then the tool runs it
  // still has going end with their processes, the socket goes and the log is written out.
  srv.q().stop();
  srv.endToolRuns();
  removeControlSocket(controlPath);
  Log::flush();
  return status;
}

}  // namespace mox::Daemon
