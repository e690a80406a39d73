// attach <id> [--read-only]
#include "hold/verbs/attach.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "base/unix_socket.h"
#include "rude/frame.h"
#include "rude/holder_exchange.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

// Set by the SIGWINCH handler, swapped back to false by the relay.
std::atomic<bool> g_window_changed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The first fatal signal that arrived during the attach; 0 while none has.
volatile sig_atomic_t g_fatal_signal = 0;

void on_window_change(int) { g_window_changed.store(true); }

// Only notes the signal: a call the relay waits in returns at once (no SA_RESTART), the relay
// stops, and the verb gives the terminal back before the signal ends the process.
void on_fatal_signal(int sig) {
  if (g_fatal_signal == 0) g_fatal_signal = sig;
}


void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a window change must cut the relay's wait short.
  action.sa_flags = 0;
  ::sigaction(sig, &action, nullptr);
}

// Writes `bytes` to the terminal or (with `socket`) sends them to the holder, giving up once a
// fatal signal has arrived: a terminal that takes nothing (output stopped with Ctrl-S) or a
// holder that reads nothing must not keep the attach from ending. Returns how many bytes went.
std::size_t put(int fd, std::string_view bytes, bool socket) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (g_fatal_signal != 0) break;
    const std::string_view rest = bytes.substr(done);
    const ssize_t n = socket ? ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL)
                             : ::write(fd, rest.data(), rest.size());
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  return done;
}

bool put_all(int fd, std::string_view bytes, bool socket = false) {
  return put(fd, bytes, socket) == bytes.size();
}

bool send_to_holder(int socket, std::string_view bytes) { return put_all(socket, bytes, true); }

void send_focus(int socket) { send_to_holder(socket, json_frame({{"op", "focus"}})); }

// Focus before size, so the size applies even when another viewer owned it before.
void send_focus_and_size(int socket, int tty) {
  send_focus(socket);
  send_resize(socket, tty);
}

// Whether the attach goes on after a batch of the holder's frames.
enum class Shown { kGoOn, kEnd };

// What the relay keeps of the holder's connection: its frames as they arrive, the modes the
// output drawn left the terminal in, and where the connection's first status left it.
struct HolderView {
  FrameDecoder decoder;
  TermModeTracker screen;
  bool greeted = false;        // the connection's first status came
  bool last_output = false;    // it said the program exited: the kept output, then the end
};

// A status frame: a JSON object without `op`.
bool is_status(const nlohmann::json& frame) { return frame.is_object() && !frame.contains("op"); }

// Shows the frames the holder sent: output on the screen, refusals on `err`. kEnd when the
// connection must end: a peer that is no holder, or a status saying the session's program has
// exited (a holder keeps such a session, and its socket, until somebody ends it, so without
// this the attach would sit on a terminal where nothing answers any more). When that status is
// the connection's first and output was kept, the one 'o' frame of the kept output comes first;
// statuses before it change nothing. What reached the terminal goes through the mode tracker: a
// write cut short leaves the terminal where its last byte did.
Shown show_frames(HolderView& view, std::string_view bytes, const TerminalFds& fds) {
  CappedPush push = decoder_push_capped(view.decoder, bytes);
  for (const Frame& frame : push.frames) {
    if (frame.kind == kFrameOutput) {
      const std::string_view output = frame.payload;
      track_term_modes(view.screen, output.substr(0, put(fds.out, output, false)));
      if (view.last_output) return Shown::kEnd;
    } else if (frame.kind == kFrameJson) {
      const std::optional<nlohmann::json> reply = read_json_object(frame.payload);
      if (!reply) continue;
      if (is_status(*reply) && !view.last_output) {
        const bool first = !view.greeted;
        view.greeted = true;
        if (is_exited_status(*reply)) {
          if (!first || !reply->contains("last_output_at")) return Shown::kEnd;
          view.last_output = true;
        }
      }
      if (!json::field_is(*reply, "op", "refused")) continue;
      const std::string* reason = json::text_field(*reply, "reason");
      put_all(fds.err, "\r\n[refused: " + (reason ? *reason : std::string("?")) + "]\r\n");
    }
  }
  // A holder never announces a frame near the cap; a peer that does is no holder.
  return push.over_cap ? Shown::kEnd : Shown::kGoOn;
}

// The relay's passes until one ends it.
RelayEnd relay(int socket, bool read_only, const TerminalFds& fds, HolderView& view) {
  std::vector<char> buf(65536);
  for (;;) {
    if (g_fatal_signal != 0) return {HolderExitCode::kOk, {}, g_fatal_signal};
    if (g_window_changed.exchange(false) && !read_only) send_focus_and_size(socket, fds.in);
    pollfd ready[2] = {{socket, POLLIN, 0}, {fds.in, POLLIN, 0}};
    if (::poll(ready, 2, 250) < 0) {
      if (errno == EINTR) continue;
      return {HolderExitCode::kUsage, kEndPollFailed};
    }
    // The holder is served before the keyboard in every pass.
    if (ready[0].revents != 0) {
      const ssize_t n = ::read(socket, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {HolderExitCode::kOk, kEndSessionEnded};
      const std::string_view got(buf.data(), static_cast<std::size_t>(n));
      if (show_frames(view, got, fds) == Shown::kEnd) {
        return {HolderExitCode::kOk, kEndSessionEnded};
      }
    }
    if (ready[1].revents != 0) {
      const ssize_t n = ::read(fds.in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {HolderExitCode::kOk, kEndStdinClosed};
      const TypedInput typed =
          split_at_detach(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      if (!read_only && !typed.send.empty()) {
        const std::optional<std::string> frame = encode_frame(kFrameInput, typed.send);
        if (!frame || !send_to_holder(socket, *frame)) return {HolderExitCode::kOk, kEndSessionEnded};
      }
      if (typed.detach) return {HolderExitCode::kOk, kEndDetached};
    }
  }
}

Outcome no_session(const std::string& id) {
  return die_with("no session " + id, HolderExitCode::kNoSuchSession);
}

}  // namespace

bool is_exited_status(const nlohmann::json& frame) {
  return is_status(frame) && json::field_is(frame, "state", "exited");
}

TypedInput split_at_detach(std::string_view typed) {
  const std::size_t at = typed.find(kDetachByte);
  if (at == std::string_view::npos) return {typed, false};
  return {typed.substr(0, at), true};
}

void send_resize(int socket, int tty) {
  winsize size{};
  if (::ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
  send_to_holder(socket, json_frame({{"op", "resize"}, {"cols", size.ws_col}, {"rows", size.ws_row}}));
}

std::string terminal_reset(const TermModes& left, bool open) {
  std::string reset;
  // CAN ends a string where the terminal reads the VT500 way; a multiplexer that reads CAN as
  // data needs the string terminator, which is nothing to a terminal no longer in a string.
  if (open) reset += "\x18\x1b\\";
  // What kResetTerminalModes sets back anyway is not written twice.
  TermModes rest = left;
  std::erase_if(rest.dec, [](std::uint16_t mode) {
    for (const std::uint16_t always : {25, 1000, 1002, 1003, 1006, 2004}) {
      if (mode == always) return true;
    }
    return false;
  });
  reset += modes_resetting(rest);
  reset += kResetTerminalModes;
  return reset;
}

void reset_terminal_modes(const TermModes& left, bool open, int out) {
  files::write_all(out, terminal_reset(left, open));
}

RelayEnd attach_relay(int socket, bool read_only, const TerminalFds& fds) {
  HolderView view;
  RelayEnd end = relay(socket, read_only, fds, view);
  end.modes = view.screen.modes;
  end.open = view.screen.left_open();
  return end;
}

Outcome cmd_attach(const ParsedArgs& args) {
  const bool read_only = args.has("--read-only");
  const std::string& id = args.positional(0);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return die_with("attach needs a terminal on stdin and stdout", HolderExitCode::kUsage);
  }
  // No path is built from an id that breaks the id rule.
  if (!is_session_id(id)) return no_session(id);
  // This terminal shows that session already: attaching would feed its output back in as its
  // input, a loop that only `end` stops.
  if (const char* inside = std::getenv("MOX_SESSION"); inside != nullptr && id == inside) {
    return die_with(id + " is the session this terminal is in", HolderExitCode::kRefused);
  }
  const std::string dir = paths::sessions_dir();
  const std::optional<nlohmann::json> record = load_record(dir, id);
  struct stat st {};
  const bool has_socket = ::stat(session_path(dir, id, kSocketSuffix).c_str(), &st) == 0;
  if ((!record || record->is_null()) && !has_socket) return no_session(id);
  if (record && json::field_is(*record, "lane", "agent")) {
    return die_with(
      id + " is an agent-lane session (no terminal): use `ovix-hold events " + id + "` / `say`",
      HolderExitCode::kRefused);
  }

  const int socket = connect_holder(dir, id);
  if (socket < 0) return die_with("holder for " + id + " did not answer", HolderExitCode::kNoAnswer);

  // Handlers first: a window change from here on is followed, and a fatal signal once the
  // terminal is raw ends the relay, which gives the terminal back.
  install(SIGWINCH, on_window_change);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) install(sig, on_fatal_signal);

  if (read_only) {
    send_to_holder(socket, json_frame({{"mode", "read_only"}, {"op", "hello"}}));
  } else {
    send_focus_and_size(socket, STDIN_FILENO);
  }

  termios saved_attrs{};
  const bool saved = ::tcgetattr(STDIN_FILENO, &saved_attrs) == 0;
  if (saved) {
    termios raw = saved_attrs;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  const RelayEnd end = attach_relay(socket, read_only);

  if (saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_attrs);
  ::close(socket);
  reset_terminal_modes(end.modes, end.open);
  // A signal that came after the relay ended is honoured all the same.
  if (const int sig = end.signal != 0 ? end.signal : g_fatal_signal; sig != 0) {
    return {status_number(end.status), {}, {}, sig};
  }
  return {status_number(end.status), {}, "\r\n[" + std::string(end.text) + " " + id + "]\n"};
}

}  // namespace ovix
