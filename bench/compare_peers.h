// The session holders that bench/compare sets side by side, driven through their own command
// lines, and the terminal their clients run on: a pseudo-terminal that the measuring program
// drains, as a terminal window would. Every process a run starts, or finds holding one of its
// sessions, is written to <scratch>/pids, so that the script can end them by their ids should
// the measuring program itself be killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_bench.h"

namespace ovix::bench {

using Argv = std::vector<std::string>;
using namespace std::chrono_literals;

// The size of every client's window, and of every session started without one.
inline constexpr unsigned short kCols = 100;
inline constexpr unsigned short kRows = 30;

// The scratch folder of the run: every socket, session folder and program of the run lies in it.
inline std::string g_dir;

inline void say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

inline bool write_file(const std::string& path, std::string_view text, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  return out.good() && ::chmod(path.c_str(), mode) == 0;
}

inline std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Every process this run starts or finds holding a session is written down, so that the script
// that runs this program can end them by their ids if this program itself is killed.
inline void note_pid(pid_t pid) {
  if (pid <= 0) return;
  std::ofstream out(g_dir + "/pids", std::ios::app);
  out << pid << "\n";
}

// Collects the children that have ended; this program is a subreaper, so the daemons that the
// holders fork off (a tmux server, a dtach master) end up here too.
inline void reap_ended() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

inline bool gone(pid_t pid) {
  reap_ended();
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits up to `span` for `pid` to end; false when it still runs.
inline bool wait_gone(pid_t pid, std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  while (!gone(pid)) {
    if (Clock::now() >= deadline) return false;
    ::usleep(2000);
  }
  return true;
}

inline void end_pid(pid_t pid) {
  if (pid <= 0 || gone(pid)) return;
  ::kill(pid, SIGTERM);
  if (!wait_gone(pid, 2000ms)) {
    ::kill(pid, SIGKILL);
    wait_gone(pid, 2000ms);
  }
}

// The processes whose parent is this program (all of them started by this run).
inline std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = read_file(entry.path().string() + "/stat");
    if (!stat) continue;
    // pid (comm) state ppid ...: the command may hold spaces and parentheses.
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat->substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// Ends whatever this run left running; between figures nothing should be left, and what is
// left is named, since it means a holder did not end when asked.
inline void sweep(const char* when) {
  for (const pid_t pid : own_children()) {
    if (gone(pid)) continue;
    const auto comm = read_file("/proc/" + std::to_string(pid) + "/comm");
    say(std::string("  (") + when + ": ending leftover process " + std::to_string(pid) + " " +
        (comm ? comm->substr(0, comm->find('\n')) : "?") + ")");
    end_pid(pid);
  }
  reap_ended();
}

inline pid_t spawn(const Argv& words, bool detach) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (detach) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (null > 2) ::close(null);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  note_pid(pid);
  return pid;
}

// Runs a command to its end with no terminal; true when it exited 0.
inline bool run(const Argv& words) {
  const pid_t pid = spawn(words, true);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A "Name: value" field of /proc/<pid>/<file> ("status", or "smaps_rollup" for Pss).
inline std::optional<long> proc_field(pid_t pid, std::string_view file, std::string_view field) {
  const auto text = read_file("/proc/" + std::to_string(pid) + "/" + std::string(file));
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return std::nullopt;
}

// A program on a pseudo-terminal that this program drains, as a terminal window would: the
// holders' clients, or a session's program itself for the plain limits.
class Terminal {
 public:
  // `raw`: the terminal starts in raw mode (no echo of its own), as the clients set it at once.
  Terminal(const Argv& argv, bool raw) {
    termios attrs{};
    ::cfmakeraw(&attrs);
    ::cfsetspeed(&attrs, B38400);
    pid_ = ovix::bench::start_in_pty(argv, master_, kCols, kRows, raw ? &attrs : nullptr);
    note_pid(pid_);
    if (master_ >= 0) {
      // No other client may inherit this window: its closing is the client's hang-up.
      ::fcntl(master_, F_SETFD, FD_CLOEXEC);
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // The window closes: the client gets its hang-up, and is killed if it does not go.
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
    if (pid_ > 0 && !wait_gone(pid_, 2000ms)) {
      ::kill(pid_, SIGKILL);
      wait_gone(pid_, 2000ms);
    }
  }

  pid_t pid() const { return pid_; }
  std::size_t bytes() const { return bytes_; }
  void reset_bytes() { bytes_ = 0; }

  // Reads until `needle` has been drawn; false at the deadline or when the terminal closed.
  bool wait_for(std::string_view needle, Clock::time_point deadline) {
    for (;;) {
      const long n = read_some(deadline);
      if (n < 0) return false;
      if (n == 0) continue;
      // The needle may straddle two reads: the tail of the last read is searched again.
      const std::string_view fresh(buffer_.data(), static_cast<std::size_t>(n));
      carry_.append(fresh.substr(0, std::min(fresh.size(), needle.size())));
      if (carry_.find(needle) != std::string::npos || fresh.find(needle) != std::string_view::npos) {
        carry_.clear();
        return true;
      }
      const std::size_t keep = std::min(fresh.size(), needle.size() - 1);
      carry_.assign(fresh.substr(fresh.size() - keep));
    }
  }

  // Reads until nothing has come for `quiet`.
  void drain(std::chrono::milliseconds quiet) {
    for (;;) {
      const long n = read_some(Clock::now() + quiet);
      if (n <= 0) break;
    }
    carry_.clear();
  }

  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return;
      }
    }
  }

 private:
  // One read of what is there, waiting until `deadline`: the bytes read, 0 at the deadline,
  // -1 when the terminal closed.
  long read_some(Clock::time_point deadline) {
    for (;;) {
      const ssize_t n = ::read(master_, buffer_.data(), buffer_.size());
      if (n > 0) {
        bytes_ += static_cast<std::size_t>(n);
        return n;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) return -1;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::size_t bytes_ = 0;
  std::string carry_;
  std::vector<char> buffer_ = std::vector<char>(64 << 10);
};

// Every session program writes its process id here first.
inline std::string pid_file(const std::string& session) { return g_dir + "/run/" + session + ".pid"; }

// The session's program, once it has written its id (whole: it is moved into place).
inline std::optional<pid_t> session_program(const std::string& session) {
  const auto text = read_file(pid_file(session));
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  return static_cast<pid_t>(std::stol(*text));
}

// One session holder and its client, driven through their own command lines.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::string name() const = 0;
  // Whether its client passes the session's bytes on as they are (dtach, ovix-hold), rather than
  // drawing a screen of its own (tmux, screen).
  virtual bool passes_bytes() const = 0;
  // Starts `session` running `program` with no client, and returns once a client may attach.
  virtual bool start_detached(const std::string& session, const Argv& program) = 0;
  virtual Argv attach_command(const std::string& session) const = 0;
  // Starts a session and its client at once, as a person does in a new window.
  virtual std::unique_ptr<Terminal> start_attached(const std::string& session, const Argv& program) = 0;
  virtual void end(const std::string& session) = 0;
  // Whether one process holds all sessions and stays when they end (the tmux server).
  virtual bool shared_holder() const { return false; }
  // After every figure: whatever the peer keeps beyond its sessions.
  virtual void end_all() {}
};

class OvixPeer : public Peer {
 public:
  OvixPeer(std::string hold, std::string name) : hold_(std::move(hold)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  bool passes_bytes() const override { return true; }

  bool start_detached(const std::string& session, const Argv& program) override {
    Argv words = {hold_, "--id", session, "--"};
    words.insert(words.end(), program.begin(), program.end());
    const pid_t holder = spawn(words, true);
    // The holder waits for its first viewer before it starts the program; it can be attached as
    // soon as its socket is in place.
    const std::string socket = g_dir + "/sessions/" + session + ".sock";
    const auto deadline = Clock::now() + 5s;
    while (!exists(socket)) {
      if (Clock::now() >= deadline || gone(holder)) return false;
      ::usleep(100);
    }
    return true;
  }
  Argv attach_command(const std::string& session) const override { return {hold_, "attach", session}; }
  std::unique_ptr<Terminal> start_attached(const std::string& session, const Argv& program) override {
    if (!start_detached(session, program)) return nullptr;
    return std::make_unique<Terminal>(attach_command(session), true);
  }
  void end(const std::string& session) override { run({hold_, "end", session}); }

 private:
  std::string hold_;
  std::string name_;
};

class DtachPeer : public Peer {
 public:
  std::string name() const override { return "dtach"; }
  bool passes_bytes() const override { return true; }
  bool start_detached(const std::string& session, const Argv& program) override {
    Argv words = {"dtach", "-n", socket(session), "-E"};
    words.insert(words.end(), program.begin(), program.end());
    return run(words);
  }
  // A window change tells the program to redraw, as a new window's size does for ovix-hold.
  Argv attach_command(const std::string& session) const override {
    return {"dtach", "-a", socket(session), "-E", "-r", "winch"};
  }
  std::unique_ptr<Terminal> start_attached(const std::string& session, const Argv& program) override {
    Argv words = {"dtach", "-c", socket(session), "-E", "-r", "winch"};
    words.insert(words.end(), program.begin(), program.end());
    return std::make_unique<Terminal>(words, true);
  }
  // dtach has no verb to end a session: its master ends with the program, which is hung up on
  // as a closed window would.
  void end(const std::string& session) override {
    if (const auto pid = session_program(session)) ::kill(*pid, SIGHUP);
  }
  static std::string socket(const std::string& session) { return g_dir + "/dtach/" + session; }
};

class TmuxPeer : public Peer {
 public:
  std::string name() const override { return "tmux"; }
  bool passes_bytes() const override { return false; }
  bool start_detached(const std::string& session, const Argv& program) override {
    Argv words = base();
    words.insert(words.end(), {"new-session", "-d", "-s", session, "-x", std::to_string(kCols),
                               "-y", std::to_string(kRows)});
    words.insert(words.end(), program.begin(), program.end());
    return run(words);
  }
  Argv attach_command(const std::string& session) const override {
    Argv words = base();
    words.insert(words.end(), {"attach-session", "-t", session});
    return words;
  }
  std::unique_ptr<Terminal> start_attached(const std::string& session, const Argv& program) override {
    Argv words = base();
    words.insert(words.end(), {"new-session", "-s", session});
    words.insert(words.end(), program.begin(), program.end());
    return std::make_unique<Terminal>(words, true);
  }
  void end(const std::string& session) override {
    Argv words = base();
    words.insert(words.end(), {"kill-session", "-t", session});
    run(words);
  }
  bool shared_holder() const override { return true; }
  void end_all() override {
    Argv words = base();
    words.push_back("kill-server");
    run(words);
  }

 private:
  // Its own server socket, and a configuration with the status line off: the other holders draw
  // nothing of their own, and a clock in it would redraw in the middle of a keystroke's echo.
  static Argv base() { return {"tmux", "-S", g_dir + "/tmux.sock", "-f", g_dir + "/tmux.conf"}; }
};

class ScreenPeer : public Peer {
 public:
  std::string name() const override { return "screen"; }
  bool passes_bytes() const override { return false; }
  bool start_detached(const std::string& session, const Argv& program) override {
    Argv words = {"screen", "-dmS", session};
    words.insert(words.end(), program.begin(), program.end());
    return run(words);
  }
  Argv attach_command(const std::string& session) const override { return {"screen", "-r", session}; }
  std::unique_ptr<Terminal> start_attached(const std::string& session, const Argv& program) override {
    Argv words = {"screen", "-S", session};
    words.insert(words.end(), program.begin(), program.end());
    return std::make_unique<Terminal>(words, true);
  }
  void end(const std::string& session) override { run({"screen", "-S", session, "-X", "quit"}); }
};

// The session's program once it has started, and the process that holds it (its parent: the
// holder, the tmux server, the screen or dtach master).
struct Held {
  pid_t program = -1;
  pid_t holder = -1;
};

inline std::optional<Held> wait_held(const std::string& session, std::chrono::milliseconds span) {
  const auto deadline = Clock::now() + span;
  for (;;) {
    if (const auto program = session_program(session)) {
      if (const auto parent = proc_field(*program, "status", "PPid")) {
        note_pid(*program);
        // A program on this program's own terminal (the plain limits) has this program as parent.
        if (*parent != ::getpid()) note_pid(static_cast<pid_t>(*parent));
        return Held{*program, static_cast<pid_t>(*parent)};
      }
    }
    if (Clock::now() >= deadline) return std::nullopt;
    ::usleep(500);
  }
}

inline std::string new_session() {
  static unsigned counter = 0;
  char name[16];
  std::snprintf(name, sizeof name, "c0%06x", ++counter);
  return name;
}

// Ends the session and waits until its holding process is gone (a tmux server outlives its
// sessions until end_all).
inline void end_session(Peer& peer, const std::string& session, std::optional<Held> held) {
  if (!held) held = wait_held(session, 0ms);
  peer.end(session);
  if (held) {
    if (!wait_gone(held->program, 5000ms)) end_pid(held->program);
    if (!peer.shared_holder() && !wait_gone(held->holder, 5000ms)) end_pid(held->holder);
  }
  ::unlink(pid_file(session).c_str());
}

}  // namespace ovix::bench
