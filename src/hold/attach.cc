// attach <id> [--read-only]
#include "hold/attach.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/unix_socket.h"
#include "hold/holder_client.h"
#include "hold/holder_flags.h"
#include "hold/record_store.h"
#include "hold/verbs.h"
#include "rude/frame.h"

namespace ovix {
namespace {

// Set by the SIGWINCH handler, swapped back to false by the relay.
std::atomic<bool> g_window_changed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// What the handler of a fatal signal needs to give the terminal back.
termios g_saved_attrs{};
volatile sig_atomic_t g_raw_mode = 0;

void on_window_change(int) { g_window_changed.store(true); }

// Restores the terminal and resets its modes, then lets the signal end the process as it would
// have: the default disposition is put back, and the signal raised here stays blocked until the
// handler returns. Only async-signal-safe calls.
void on_fatal_signal(int sig) {
  if (g_raw_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_attrs);
  std::string_view reset = kResetTerminalModes;
  while (!reset.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, reset.data(), reset.size());
    if (n <= 0) break;
    reset.remove_prefix(static_cast<std::size_t>(n));
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a window change must cut the relay's wait short.
  action.sa_flags = 0;
  ::sigaction(sig, &action, nullptr);
}

void send_focus(int socket) { send_all(socket, json_frame({{"op", "focus"}})); }

// Focus before size, so the size applies even when another viewer owned it before.
void send_focus_and_size(int socket, int tty) {
  send_focus(socket);
  send_resize(socket, tty);
}

// Shows the frames the holder sent: output on the screen, refusals on `err`. False when the
// connection must end.
bool show_frames(FrameDecoder& decoder, std::string_view bytes, const TerminalFds& fds) {
  CappedPush push = decoder_push_capped(decoder, bytes);
  for (const Frame& frame : push.frames) {
    if (frame.kind == kFrameOutput) {
      if (!frame.payload.empty()) files::write_all(fds.out, frame.payload);
    } else if (frame.kind == kFrameJson) {
      const std::optional<nlohmann::json> reply = read_json_object(frame.payload);
      if (!reply || reply->value("op", nlohmann::json()) != "refused") continue;
      const auto reason = reply->find("reason");
      const std::string why =
          reason != reply->end() && reason->is_string() ? reason->get<std::string>() : "?";
      files::write_all(fds.err, "\r\n[refused: " + why + "]\r\n");
    }
  }
  // A holder never announces a frame near the cap; a peer that does is no holder.
  return !push.over_cap;
}

[[noreturn]] void no_session(const std::string& id) {
  die_with("no session " + id, HolderExitCode::kNoSuchSession);
}

}  // namespace

TypedInput split_at_detach(std::string_view typed) {
  const std::size_t at = typed.find(kDetachByte);
  if (at == std::string_view::npos) return {typed, false};
  return {typed.substr(0, at), true};
}

void send_resize(int socket, int tty) {
  winsize size{};
  if (::ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return;
  send_all(socket, json_frame({{"op", "resize"}, {"cols", size.ws_col}, {"rows", size.ws_row}}));
}

void reset_terminal_modes(int out) { files::write_all(out, kResetTerminalModes); }

RelayEnd attach_relay(int socket, bool read_only, const TerminalFds& fds) {
  std::vector<char> buf(65536);
  FrameDecoder decoder;
  for (;;) {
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
      if (!show_frames(decoder, std::string_view(buf.data(), static_cast<std::size_t>(n)), fds)) {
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
        if (!frame || !send_all(socket, *frame)) return {HolderExitCode::kOk, kEndSessionEnded};
      }
      if (typed.detach) return {HolderExitCode::kOk, kEndDetached};
    }
  }
}

void cmd_attach(ArgList& args) {
  const bool read_only = std::find(args.begin(), args.end(), "--read-only") != args.end();
  const auto id_arg = std::find_if(args.begin(), args.end(),
                                   [](const std::string& a) { return !a.starts_with("--"); });
  if (id_arg == args.end()) die_usage(kUsageAttach);
  const std::string id = *id_arg;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    die_with("attach needs a terminal on stdin and stdout", HolderExitCode::kUsage);
  }
  // No path is built from an id that breaks the id rule.
  if (!is_session_id(id)) no_session(id);
  const std::optional<nlohmann::json> record = load_record(id);
  struct stat st {};
  const bool has_socket =
      ::stat(session_path(paths::sessions_dir(), id, kSocketSuffix).c_str(), &st) == 0;
  if ((!record || record->is_null()) && !has_socket) no_session(id);
  if (record && record->is_object() && record->value("lane", nlohmann::json()) == "agent") {
    die_with(
        id + " is an agent-lane session (no terminal): use `ovix-hold events " + id + "` / `say`",
        HolderExitCode::kRefused);
  }

  const int socket = connect_holder(id);
  if (socket < 0) die_with("holder for " + id + " did not answer", HolderExitCode::kNoAnswer);

  // Handlers first: a window change from here on is followed, and a fatal signal once the
  // terminal is raw gives it back.
  install(SIGWINCH, on_window_change);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) install(sig, on_fatal_signal);

  if (read_only) {
    send_all(socket, json_frame({{"mode", "read_only"}, {"op", "hello"}}));
  } else {
    send_focus_and_size(socket, STDIN_FILENO);
  }

  const bool saved = ::tcgetattr(STDIN_FILENO, &g_saved_attrs) == 0;
  if (saved) {
    termios raw = g_saved_attrs;
    ::cfmakeraw(&raw);
    g_raw_mode = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }

  const RelayEnd end = attach_relay(socket, read_only);

  if (saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_attrs);
  g_raw_mode = 0;
  ::close(socket);
  reset_terminal_modes();
  files::write_all(STDERR_FILENO, "\r\n[" + std::string(end.text) + " " + id + "]\n");
  exit_with(end.status);
}

}  // namespace ovix
