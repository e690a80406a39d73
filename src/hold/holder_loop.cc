#include "hold/holder_loop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hold/broadcast.h"
#include "hold/events_log.h"
#include "hold/exit.h"
#include "hold/marks.h"
#include "hold/session_log.h"
#include "hold/session_status.h"
#include "hold/viewers.h"

namespace ovix {
namespace {

void log(HolderState& state, std::string_view text) { holder_log(state.log_path, text); }

// Requests that only an agent lane carries out; a terminal session refuses them.
bool is_lane_op(std::string_view op) {
  return op == "say" || op == "interrupt" || op == "set_mode" || op == "set_model" ||
         op == "set_effort" || op == "replay" || op == "models";
}

// Sleeps for `span`, resuming a sleep that a signal cut short for the time left.
void sleep_for(std::chrono::nanoseconds span) {
  timespec left{static_cast<time_t>(span.count() / 1000000000),
                static_cast<long>(span.count() % 1000000000)};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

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

void flush_input(HolderState& state) {
  std::string_view rest;
  if (!write_pty(state.pty_fd, state.pending_input, rest)) {
    state.pending_input.clear();
    return;
  }
  state.pending_input.erase(0, state.pending_input.size() - rest.size());
}

void read_pty(HolderState& state, char* buffer) {
  ssize_t n = ::read(state.pty_fd, buffer, kReadBufferSize);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n > 0) {
    // A terminal hands its reader what it has at that moment, often well under 1 KiB while a
    // program prints fast. What is ready now is read at once into the rest of the buffer, so
    // the output goes on in as few frames (and wake-ups of every viewer) as the data allows,
    // and the terminal is drained again sooner. An idle terminal costs one more read.
    for (;;) {
      const std::size_t room = kReadBufferSize - static_cast<std::size_t>(n);
      if (room == 0) break;
      const ssize_t more = ::read(state.pty_fd, buffer + n, room);
      if (more <= 0) break;
      n += more;
    }
  }
  if (n <= 0) {
    // End of the session's output (the kernel says EIO once every holder of the terminal side
    // has closed it). The descriptor stays open until the process ends.
    state.pty_open = false;
    state.pending_input.clear();
    return;
  }
  const std::string_view bytes(buffer, static_cast<std::size_t>(n));
  state.scrollback.append(bytes);
  state.last_output = Monotonic::now();
  state.last_output_at = now_epoch_secs();
  state.bytes_since_tick += bytes.size();
  // Marks reach the viewers before the output that carried them, and the scrollback already
  // holds that output when a mark is handled.
  handle_osc_signals(state, osc_scan(state.osc, bytes));
  broadcast_frame(state, kFrameOutput, bytes);
}

void read_viewer(HolderState& state, std::uint32_t number, char* buffer) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return;
  const ssize_t n = ::read(viewer->fd, buffer, kReadBufferSize);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    drop_viewer(state, number, "closed");
    return;
  }
  // A frame announcing more than the connection cap is a broken or hostile peer: what came
  // before it is served, then the connection is closed.
  CappedPush push = decoder_push_capped(viewer->decoder, std::string_view(buffer, static_cast<std::size_t>(n)));
  for (const Frame& frame : push.frames) handle_viewer_frame(state, number, frame);
  if (push.over_cap) drop_viewer(state, number, "closed");
}

// Releases held output whose grace has passed and drops viewers that stopped taking bytes.
void service_viewer_deadlines(HolderState& state, Monotonic::time_point now) {
  std::vector<std::uint32_t> release;
  std::vector<std::pair<std::uint32_t, std::string_view>> stalled;
  for (const Viewer& viewer : state.viewers) {
    if (viewer.held && now - viewer.accepted_at >= kHeldOutputGrace) release.push_back(viewer.number);
    if (viewer_stalled(viewer, now)) stalled.emplace_back(viewer.number, queue_head_reason(viewer));
  }
  for (const std::uint32_t number : release) release_held_output(state, number);
  for (const auto& [number, reason] : stalled) {
    drop_viewer(state, number, reason);
    state.refresh_due = true;
  }
}

// When the loop must wake at the latest: the poll time-out, or earlier when a viewer's held
// output is due for release or its queue for the stall check.
int poll_timeout_ms(const HolderState& state, Monotonic::time_point now) {
  Monotonic::time_point wake = now + kPollTimeout;
  for (const Viewer& viewer : state.viewers) {
    if (viewer.held) wake = std::min(wake, viewer.accepted_at + kHeldOutputGrace);
    if (const auto deadline = stall_deadline(viewer)) wake = std::min(wake, *deadline);
  }
  if (wake <= now) return 0;
  // Rounded up, so the loop does not wake a moment early and spin.
  const auto span = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
  return static_cast<int>(span.count());
}

void tick(HolderState& state) {
  const auto now = Monotonic::now();
  if (now - state.rate_tick < std::chrono::seconds(1)) return;
  const double elapsed = std::chrono::duration<double>(now - state.rate_tick).count();
  state.bytes_per_sec = smoothed_rate(state.bytes_per_sec, state.bytes_since_tick, elapsed);
  state.bytes_since_tick = 0;
  state.rate_tick = now;
  if (state.exit_code) {
    struct stat st {};
    if (::lstat(state.socket_path.c_str(), &st) != 0) {
      log(state, "socket removed after exit: shutting down");
      holder_shutdown(state);
    }
  }
  refresh(state);
}

struct Watched {
  enum class Kind { listen, pty, viewer } kind;
  std::uint32_t viewer = 0;
  bool reading = false;
};

}  // namespace

std::int64_t exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return wait_status;
}

double smoothed_rate(double previous, std::uint64_t bytes, double elapsed_secs) {
  if (!(elapsed_secs > 0)) return previous;
  return 0.5 * previous + 0.5 * (static_cast<double>(bytes) / elapsed_secs);
}

void reap_child(HolderState& state) {
  if (state.exit_code || state.child_pid <= 0) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(state.child_pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != state.child_pid) return;
  state.exit_code = exit_code_of(status);
  state.gates.clear();
  state.verdicts.clear();
  state.attention = false;
  log(state, "exited " + std::to_string(*state.exit_code));
  refresh(state);
}

void kill_requested(HolderState& state, std::uint32_t number) {
  log(state, "kill requested by " + label_of(state, number));
  if (state.child_pid > 0) {
    ::kill(-state.child_pid, SIGHUP);
    ::kill(state.child_pid, SIGHUP);
    sleep_for(kKillGrace);
    reap_child(state);
    if (!state.exit_code) ::kill(state.child_pid, SIGKILL);
  }
  holder_shutdown(state);
}

void holder_shutdown(HolderState& state) {
  holder_log_owed(state.log_path, state.signal_lines, Monotonic::now(), /*force=*/true);
  if (state.events) log(state, events_size_line(*state.events));
  for (const Viewer& viewer : state.viewers) ::close(viewer.fd);
  state.viewers.clear();
  if (state.listen_fd >= 0) ::close(state.listen_fd);
  ::unlink(state.socket_path.c_str());
  ::unlink(state.record_path.c_str());
  // A record write that failed (a full disk) leaves its temporary file for the next write to
  // replace; there is no next write.
  ::unlink(record_tmp_path(state).c_str());
  if (state.marks_dir) {
    std::error_code ignored;
    std::filesystem::remove_all(*state.marks_dir, ignored);
  }
  exit_with(HolderExitCode::kOk);
}

void accept_viewer(HolderState& state) {
  const int fd = ::accept4(state.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  const auto now = Monotonic::now();
  Viewer viewer;
  viewer.number = state.next_viewer++;
  viewer.fd = fd;
  viewer.held = state.owner_only;
  viewer.accepted_at = now;
  state.viewers.push_back(std::move(viewer));
  const std::uint32_t number = state.viewers.back().number;
  log(state, "viewer " + std::to_string(number) + " attached; " +
                 std::to_string(state.viewers.size()) + " now");

  // The status at once; the kept output too, unless it is held back until the viewer shows who
  // it is (owner-only sessions).
  Viewer& added = state.viewers.back();
  bool ok = send_bytes_to_viewer(added, json_frame(session_status(state)), WritePurpose::replay, now);
  if (ok && !added.held && !state.scrollback.empty()) {
    ok = send_to_viewer(added, kFrameOutput, state.scrollback.contents(), WritePurpose::replay, now);
  }
  if (!ok) drop_viewer(state, number, drop_reason(WritePurpose::replay));
}

void queue_input(HolderState& state, std::string_view bytes) {
  if (!state.pty_open || bytes.empty()) return;
  std::string_view rest = bytes;
  if (state.pending_input.empty() && !write_pty(state.pty_fd, bytes, rest)) return;
  const std::size_t room = kPendingInputCap - std::min(kPendingInputCap, state.pending_input.size());
  state.pending_input.append(rest.substr(0, room));
}

void handle_viewer_frame(HolderState& state, std::uint32_t number, const Frame& frame) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return;
  if (frame.kind == kFrameJson) {
    const auto value = read_json_value(frame.payload);
    std::string op;
    if (value && value->is_object()) {
      if (const auto it = value->find("op"); it != value->end() && it->is_string()) {
        op = it->get<std::string>();
      }
    }
    // Owner-only sessions: any first frame but a hello shows a local tool.
    if (viewer->held && op != "hello") release_held_output(state, number);
    if (!value) return;
    if (op == "hello") {
      handle_hello(state, number, *value);
      return;
    }
    if (!role_gate(state, number, op, *needed_role(op))) return;
    if (op == "kill") kill_requested(state, number);
    if (op == "focus") take_focus(state, number);
    if (op == "resize") resize_request(state, number, *value);
    if (op == "answer") gate_answer(state, number, *value);
    if (is_lane_op(op)) refuse_op(state, number, op, "this session has no agent lane");
    return;
  }
  if (viewer->held) release_held_output(state, number);
  if (frame.kind != kFrameInput) return;
  if (!role_gate(state, number, "input", Role::driver)) return;
  state.attention = false;
  queue_input(state, frame.payload);
}

void holder_loop(HolderState& state) {
  std::vector<char> read_buffer(kReadBufferSize, '\0');
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  for (;;) {
    fds.clear();
    watched.clear();
    fds.push_back({state.listen_fd, POLLIN, 0});
    watched.push_back({Watched::Kind::listen});
    // While a viewer's queue is over the high-water mark the session's output waits, and so
    // does that viewer's own input: both resume as its queue drains (or it is dropped).
    if (state.pty_open && !any_viewer_over_high_water(state)) {
      const short events = static_cast<short>(POLLIN | (state.pending_input.empty() ? 0 : POLLOUT));
      fds.push_back({state.pty_fd, events, 0});
      watched.push_back({Watched::Kind::pty, 0, true});
    }
    for (const Viewer& viewer : state.viewers) {
      const bool reading = !over_high_water(viewer);
      const short events = static_cast<short>((reading ? POLLIN : 0) | (viewer.out.empty() ? 0 : POLLOUT));
      fds.push_back({viewer.fd, events, 0});
      watched.push_back({Watched::Kind::viewer, viewer.number, reading});
    }

    if (::poll(fds.data(), fds.size(), poll_timeout_ms(state, Monotonic::now())) < 0) {
      for (pollfd& p : fds) p.revents = 0;
    }

    for (std::size_t i = 0; i < fds.size(); ++i) {
      const short revents = fds[i].revents;
      if (revents == 0) continue;
      const Watched& w = watched[i];
      switch (w.kind) {
        case Watched::Kind::listen:
          accept_viewer(state);
          break;
        case Watched::Kind::pty:
          if (!state.pty_open) break;
          if ((revents & (POLLOUT | POLLERR | POLLHUP)) && !state.pending_input.empty()) {
            flush_input(state);
          }
          if (revents & (POLLIN | POLLERR | POLLHUP)) read_pty(state, read_buffer.data());
          break;
        case Watched::Kind::viewer: {
          Viewer* viewer = state.find_viewer(w.viewer);
          if (!viewer) break;
          if (!viewer->out.empty() && (revents & (POLLOUT | POLLERR | POLLHUP))) {
            if (!flush_viewer(*viewer, Monotonic::now())) {
              drop_viewer(state, w.viewer, queue_head_reason(*viewer));
              state.refresh_due = true;
              break;
            }
          }
          if (w.reading && (revents & (POLLIN | POLLERR | POLLHUP))) {
            read_viewer(state, w.viewer, read_buffer.data());
          }
          break;
        }
      }
    }

    reap_child(state);
    const auto now = Monotonic::now();
    prune_expired(state.gates, now);
    service_viewer_deadlines(state, now);
    holder_log_owed(state.log_path, state.signal_lines, now);
    if (state.refresh_due) refresh(state);
    tick(state);
  }
}

}  // namespace ovix
