#include "hold/holder/terminal_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hold/holder/broadcast.h"
#include "hold/holder/marks.h"
#include "hold/holder/session_status.h"
#include "hold/holder/shutdown.h"

namespace ovix {
namespace {

// A read of the terminal that returns at least this much is followed at once by more reads.
constexpr ssize_t kGatherAfter = 512;

// Writes to the non-blocking pseudo-terminal what it takes now; the rest of `bytes` is returned
// in `rest`. False when the write failed for good (the bytes are lost).
bool write_pty(int fd, std::string_view bytes, std::string_view& rest) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    rest = {};
    return false;
  }
  rest = bytes;
  return true;
}

void flush_input(TerminalSession& term) {
  std::string_view rest;
  if (!write_pty(term.pty_fd, term.pending_input, rest)) {
    term.pending_input.clear();
    return;
  }
  term.pending_input.erase(0, term.pending_input.size() - rest.size());
}

void read_pty(HolderState& state, TerminalSession& term, std::span<char> buffer) {
  ssize_t n = ::read(term.pty_fd, buffer.data(), buffer.size());
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n >= kGatherAfter) {
    // A terminal hands its reader what it has at that moment, a few KiB at most while a program
    // prints fast. What is ready now is read at once into the rest of the buffer, so the output
    // goes on in as few frames (and wake-ups of every viewer) as the data allows, and the
    // terminal is drained again sooner. A short read (an echo, a prompt) is all there was: the
    // read that would only say so is spared.
    for (;;) {
      const std::size_t room = buffer.size() - static_cast<std::size_t>(n);
      if (room == 0) break;
      const ssize_t more = ::read(term.pty_fd, buffer.data() + n, room);
      if (more <= 0) break;
      n += more;
    }
  }
  if (n <= 0) {
    // End of the session's output (the kernel says EIO once every holder of the terminal side
    // has closed it). The descriptor stays open until the process ends.
    term.pty_open = false;
    term.pending_input.clear();
    return;
  }
  const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
  term.scrollback.append(bytes);
  state.last_output = state.now.mono;
  state.last_output_at = state.now.wall;
  state.bytes_since_tick += bytes.size();
  // Marks reach the viewers before the output that carried them, and the scrollback already
  // holds that output when a mark is handled.
  handle_output_signals(state, term, bytes);
  broadcast_frame(state, kFrameOutput, bytes);
}

// Reads what the terminal holds now, up to one scrollback's worth: called once the program has
// exited, when everything it wrote is already there, so that output reaches the viewers before
// the status that says it exited (a viewer may stop at that status). Bounded, since a process
// the program left behind may still be writing.
void drain_pty(HolderState& state, TerminalSession& term) {
  std::vector<char> buffer(kReadBufferSize);
  for (std::size_t read = 0; term.pty_open && read < Scrollback::kSize; read += buffer.size()) {
    pollfd ready{term.pty_fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return;
    read_pty(state, term, buffer);
  }
}

// Whether the program has ended, without reaping it (its process group id stays its own).
bool program_has_ended(pid_t pid) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && info.si_pid == pid;
}

// The program has been reaped with `status`: what it left in the terminal is read, its exit code
// is recorded, what it asked for is forgotten, and the record says so.
void program_ended(HolderState& state, TerminalSession& term, int status) {
  drain_pty(state, term);
  term.exit_code = exit_code_of(status);
  term.gates.clear();
  term.verdicts.clear();
  term.attention = false;
  holder_log(state, "exited " + std::to_string(*term.exit_code));
  refresh(state);
}

// A kill in its grace: once the program is gone or the grace is over, the group gets SIGKILL
// (and the program too while it runs), sent before the program is reaped, so the group id cannot
// belong to anyone else. A program that ended by itself during the grace is then reaped (its exit
// is logged); one that had to be killed is left to whoever adopts it, since the holder is
// leaving. Then the holder shuts down.
void carry_kill_on(HolderState& state, TerminalSession& term) {
  const bool ended = program_has_ended(term.child_pid);
  if (!ended && state.now.mono < *term.kill_deadline) return;
  ::kill(-term.child_pid, SIGKILL);
  if (!ended) ::kill(term.child_pid, SIGKILL);
  term.kill_deadline.reset();
  if (ended) reap_child(state);
  holder_shutdown(state);
}

}  // namespace

void terminal_watch(const HolderState& state, const TerminalSession& term, std::vector<pollfd>& fds) {
  // While a viewer's queue is over the high-water mark the session's output waits, and so does
  // that viewer's own input: both resume as its queue drains (or it is dropped).
  if (!term.pty_open || any_viewer_over_high_water(state)) return;
  const short events = static_cast<short>(POLLIN | (term.pending_input.empty() ? 0 : POLLOUT));
  fds.push_back({term.pty_fd, events, 0});
}

void terminal_ready(HolderState& state, TerminalSession& term, const pollfd& entry,
                    std::span<char> buffer) {
  if (!term.pty_open) return;
  if ((entry.revents & (POLLOUT | POLLERR | POLLHUP)) && !term.pending_input.empty()) {
    flush_input(term);
  }
  if (entry.revents & (POLLIN | POLLERR | POLLHUP)) read_pty(state, term, buffer);
}

void terminal_after_cycle(HolderState& state, TerminalSession& term) {
  if (term.kill_deadline) {
    carry_kill_on(state, term);
    if (state.finished) return;
  }
  prune_expired(term.gates, state.now.mono);
}

void terminal_child_ended(HolderState& state, TerminalSession& term, pid_t pid, int status) {
  if (pid == term.child_pid && !term.exit_code) program_ended(state, term, status);
}

std::optional<Monotonic::time_point> terminal_deadline(const TerminalSession& term) {
  return term.kill_deadline;
}

void terminal_input(HolderState&, TerminalSession& term, std::string_view bytes) {
  term.attention = false;
  if (!term.pty_open || bytes.empty()) return;
  std::string_view rest = bytes;
  if (term.pending_input.empty() && !write_pty(term.pty_fd, bytes, rest)) return;
  const std::size_t room = kPendingInputCap - std::min(kPendingInputCap, term.pending_input.size());
  term.pending_input.append(rest.substr(0, room));
}

void terminal_kill(HolderState& state, TerminalSession& term) {
  if (term.kill_deadline) return;  // a kill already runs its grace
  if (term.exit_code || term.child_pid <= 0) {
    holder_shutdown(state);
    return;
  }
  ::kill(-term.child_pid, SIGHUP);
  ::kill(term.child_pid, SIGHUP);
  term.kill_deadline = state.now.mono + kKillGrace;
}

void reap_child(HolderState& state) {
  TerminalSession* term = terminal(state);
  if (!term || term->exit_code || term->child_pid <= 0 || term->kill_deadline) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(term->child_pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == term->child_pid) program_ended(state, *term, status);
}

}  // namespace ovix
