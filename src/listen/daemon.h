// The process of `mox-listen`, the per-user listener daemon. It takes no arguments.
//
// Start-up, in order: ignore SIGPIPE; take an exclusive, non-blocking lock on
// `~/Library/Application Support/Mox/listener.lock` (kept open for life; refused: the message
// "mox-listen: another instance holds <path>\n" on standard error in one write, status 3);
// keep `~/Library/Logs/Mox` private (tightened to 0700 when others may write to it; not ours:
// "mox-listen: <path> is not a private folder of yours\n", status 3);
// handle SIGTERM, SIGINT and SIGHUP on the main queue as an orderly quit ("this Mac stopped
// serving"; SIGHUP only when it was not ignored at start, as under nohup); compute the
// digest of the running executable; serve the control socket; log "starting, pid <pid>"; run
// tick() at once and every 30 seconds on the main queue; then only react to events.
//
// It ends through the listener's quit (status 0, from SIGTERM, SIGINT, SIGHUP or the control
// socket), a remote listener that cannot hold its port (status 3), or a refused start-up. The
// listener does not end the process itself: it posts the status to the main queue, whose loop
// then returns it from run() to main, the one place the process ends. On that way out the remote
// queue is stopped (nothing more happens to a session), the `tailscale` runs still going are
// ended and reaped (a whois that hangs must not outlive the daemon that started it), the control
// socket removed (the lock is still held then, so it is ours to remove) and the log written out;
// the lock file and the log stay.
//
// Tests may shorten two waits of a daemon they start, through MOX_LISTEN_TEST_TUNING, read once
// at start-up (see Tuning): how often it tries again while it does not serve, and how long it
// keeps a peer's whois answer. Only the user who starts the daemon sets its environment; no peer
// reaches it, and the values are bounded by the defaults.
//
// Run from a terminal (standard error is one), it also says there what the log says about
// serving: each new reason for not serving, and when serving starts.
//
// Threads: the main queue (this thread: the tick timer, the signal handler and tick's calls into
// the listener), the control socket's threads, the listener's "mox.remote" and the log's
// "mox.listen.log".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/io_context.hpp>

#include "base/result.h"
#include "listen/admission.h"

namespace mox::Daemon {

inline constexpr int kTickSeconds = 30;

// The waits a test may shorten, and their bounds.
struct Tuning {
  // Seconds between ticks (1 to kTickSeconds).
  int tickSeconds = kTickSeconds;
  // Seconds a peer's whois answer is kept (0 to the default of admission).
  double whoisCacheSeconds = Admission::Limits{}.remember;
  bool operator==(const Tuning&) const = default;
};
inline constexpr const char* kTuningVariable = "MOX_LISTEN_TEST_TUNING";

// Reads the tuning: words "tick=<seconds>" and "whois_cache=<seconds>" (whole numbers) separated
// by commas, each at most once; empty: the defaults. Anything else (an unknown word, a value out
// of its bounds) is an Error that names it, with the status ListenExit::kUsage: a test that
// mistypes its tuning must not run against the defaults unawares.
ovix::Result<Tuning> tuning(std::string_view text);

// home + "/Library/Application Support/Mox", the folder of the lock and the control socket.
std::string stateFolder(std::string_view home);
std::string lockPath(std::string_view home);

// Opens `path` (made 0600 when missing; a link is not followed) and takes an exclusive,
// non-blocking lock on it. The descriptor, which holds the lock while it stays open; when the
// file cannot be opened or another open file holds the lock, the Error "another instance holds
// <path>" with the status ListenExit::kRefused.
ovix::Result<int> takeLock(const std::string& path);

// The line a refused start-up writes on standard error, in one write: "mox-listen: <message>\n".
std::string refusalLine(std::string_view message);
// "mox-listen: another instance holds <path>\n".
std::string lockMessage(std::string_view path);

// Keeps the remote listener up: each tick asks `ensure` whether it serves and, when it does not,
// logs the reason (W, "not serving: <reason>") unless it is the reason logged last. Serving
// forgets the last reason, so the same failure after a spell of serving is logged again.
// `tell`, when given, hears the same news as one line each: "not serving: <reason>; trying again
// every <period> s" with each logged reason, and ensure's text (what it serves on) when serving
// starts. Confined to one thread (the main queue).
class Ticker {
 public:
  // What the listener serves on, or why it does not serve.
  using Ensure = std::function<ovix::Result<std::string>()>;
  using Log = std::function<void(std::string_view level, std::string_view message)>;
  using Tell = std::function<void(std::string_view line)>;

  Ticker(Ensure ensure, Log log, Tell tell = {}, int periodSeconds = kTickSeconds)
      : ensure_(std::move(ensure)),
        log_(std::move(log)),
        tell_(std::move(tell)),
        periodSeconds_(periodSeconds) {}

  void tick();
  // The last reason logged for not serving; empty while serving and before the first failure.
  const std::string& lastWhy() const { return lastWhy_; }

 private:
  Ensure ensure_;
  Log log_;
  Tell tell_;
  int periodSeconds_;
  std::string lastWhy_;
  bool serving_ = false;
};

// The main queue: the tick timer, the signal handlers and tick's calls into the listener run on
// it, on the thread of main. The listener ends the daemon by posting the status to it (its quit,
// a failed listener); the first status posted is the one the process ends with. The daemon's is
// never destroyed: the remote queue may still post while main ends the process.
class MainLoop {
 public:
  asio::io_context& context() { return context_; }
  // Any thread; returns at once.
  void end(int status);
  // Runs the queue until a status is posted; the status. On the loop's own thread.
  int run();

 private:
  asio::io_context context_;
  std::optional<int> status_;  // on the queue
};

// The line for the operator's terminal: "mox-listen: <text>\n", control characters escaped.
std::string terminalLine(std::string_view text);

// The whole process: the status it is to end with, once a start-up step refused or the listener
// posted its end. Other threads may still run then (the control socket's, the log's): the caller
// ends the process at once, without running static destructors under them.
int run(int argc, char** argv);

}  // namespace mox::Daemon
