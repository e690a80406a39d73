#include "hold/holder/holder_loop.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hold/holder/broadcast.h"
#include "hold/holder/child_exits.h"
#include "hold/holder/requests.h"
#include "hold/holder/session.h"
#include "hold/holder/session_socket.h"
#include "hold/holder/session_status.h"
#include "hold/holder/shutdown.h"
#include "hold/holder/viewers.h"

namespace ovix {
namespace {

// What the viewer sent is served before its queue is flushed, so that a client that sent a
// request (a kill) and went away still has it carried out; a `replay` it sent on connecting says
// where its kept events start before any are fed to it. A departing viewer is left to the end
// of the pass, which serves what it sent and lets it go.
void serve_viewer(HolderState& state, std::uint32_t number, short revents, std::span<char> buffer) {
  if (const Viewer* viewer = state.find_viewer(number); !viewer || viewer->departing) return;
  if (revents & (POLLIN | POLLERR | POLLHUP)) read_viewer(state, number, buffer);
  if (state.finished) return;
  Viewer* viewer = state.find_viewer(number);
  if (!viewer || viewer->departing) return;
  if (!viewer->out.empty() && (revents & (POLLOUT | POLLERR | POLLHUP)) &&
      !queue_flush(viewer->fd, viewer->out, state.now.mono)) {
    mark_departing(state, number, queue_head_reason(viewer->out));
    return;
  }
  session_feed_viewer(state, number);
}

// Releases held output whose grace has passed and drops viewers that stopped taking bytes.
void service_viewer_deadlines(HolderState& state) {
  const auto now = state.now.mono;
  std::vector<std::uint32_t> release;
  std::vector<std::pair<std::uint32_t, std::string_view>> stalled;
  for (const Viewer& viewer : state.viewers) {
    if (viewer.departing) continue;  // let go at the next pass's end, after what it sent
    if (viewer.held && now - viewer.accepted_at >= kHeldOutputGrace) release.push_back(viewer.number);
    if (queue_stalled(viewer.out, now)) stalled.emplace_back(viewer.number, queue_stall_reason(viewer.out, now));
  }
  for (const std::uint32_t number : release) release_held_output(state, number);
  for (const auto& [number, reason] : stalled) {
    drop_viewer(state, number, reason);
    state.refresh_due = true;
  }
}

// A socket path that no longer names the holder's own socket (deleted by a cleaner, or another
// file put there) gets a fresh socket, so viewers can reach the live session again. Viewers
// already connected keep their connections.
void rebind_moved_socket(HolderState& state) {
  if (socket_path_holds(state.socket_path, state.socket_file)) return;
  Result<BoundSocket> bound = bind_session_socket(state.socket_path);
  if (!bound.ok()) return;  // tried again at the next tick
  ::fcntl(bound->fd, F_SETFL, ::fcntl(bound->fd, F_GETFL) | O_NONBLOCK);
  if (state.listen_fd >= 0) ::close(state.listen_fd);
  state.listen_fd = bound->fd;
  state.socket_file = *bound;
  holder_log(state, "socket re-bound");
}

void tick(HolderState& state) {
  const auto now = state.now.mono;
  if (now - state.rate_tick < std::chrono::seconds(1)) return;
  // A cycle that handed a key to the session leaves the tick to a later one (within a second).
  if (state.input_this_cycle && now - state.rate_tick < std::chrono::seconds(2)) return;
  const double elapsed = std::chrono::duration<double>(now - state.rate_tick).count();
  state.bytes_per_sec = smoothed_rate(state.bytes_per_sec, state.bytes_since_tick, elapsed);
  state.bytes_since_tick = 0;
  state.rate_tick = now;
  if (session_ended(state)) {
    struct stat st {};
    if (::lstat(state.socket_path.c_str(), &st) != 0) {
      holder_log(state, "socket removed after exit: shutting down");
      holder_shutdown(state);
      return;
    }
  } else {
    rebind_moved_socket(state);
  }
  refresh(state);
}

// Partial frames of all connections together stay within the bound: past it, the connections
// with the largest ones are closed.
void bound_partial_frames(HolderState& state) {
  std::size_t total = 0;
  for (const Viewer& viewer : state.viewers) total += viewer.decoder.buffer.capacity();
  while (total > state.bounds.partial_total && !state.viewers.empty()) {
    const auto largest = std::max_element(state.viewers.begin(), state.viewers.end(),
                                          [](const Viewer& a, const Viewer& b) {
                                            return a.decoder.buffer.capacity() < b.decoder.buffer.capacity();
                                          });
    total -= largest->decoder.buffer.capacity();
    drop_viewer(state, largest->number, "closed");
  }
}

}  // namespace

void read_viewer(HolderState& state, std::uint32_t number, std::span<char> buffer) {
  Viewer* viewer = state.find_viewer(number);
  if (!viewer) return;
  const ssize_t n = ::read(viewer->fd, buffer.data(), buffer.size());
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    mark_departing(state, number, "closed");
    return;
  }
  // A frame announcing more than the connection cap is a broken or hostile peer: what came
  // before it is served, then the connection is closed.
  CappedPush push = decoder_push_capped(
      viewer->decoder, std::string_view(buffer.data(), static_cast<std::size_t>(n)), state.bounds.frame_cap);
  for (const Frame& frame : push.frames) {
    handle_viewer_frame(state, number, frame);
    if (state.finished) return;
  }
  if (push.over_cap) {
    drop_viewer(state, number, "closed");
    return;
  }
  // The bytes a frame gave back are not kept in reserve for the next one.
  if (viewer = state.find_viewer(number); viewer && viewer->decoder.buffer.empty()) {
    viewer->decoder.buffer.shrink_to_fit();
  }
  bound_partial_frames(state);
}

void let_departing_go(HolderState& state, std::span<char> buffer) {
  for (;;) {
    const auto departing = std::find_if(state.viewers.begin(), state.viewers.end(),
                                        [](const Viewer& v) { return v.departing.has_value(); });
    if (departing == state.viewers.end()) return;
    const std::uint32_t number = departing->number;
    const std::string_view reason = *departing->departing;
    // A client verb writes its request and may close its end before the holder has greeted it;
    // its user was told the request was taken. The request is still in the socket.
    for (int reads = 0; reads < 16; ++reads) {
      Viewer* viewer = state.find_viewer(number);
      if (!viewer) break;
      const ssize_t n = ::recv(viewer->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      const CappedPush push = decoder_push_capped(
          viewer->decoder, std::string_view(buffer.data(), static_cast<std::size_t>(n)), state.bounds.frame_cap);
      for (const Frame& frame : push.frames) {
        handle_viewer_frame(state, number, frame);
        if (state.finished) return;
      }
      if (push.over_cap) break;
    }
    drop_viewer(state, number, reason);
  }
}

double smoothed_rate(double previous, std::uint64_t bytes, double elapsed_secs) {
  if (!(elapsed_secs > 0)) return previous;
  return 0.5 * previous + 0.5 * (static_cast<double>(bytes) / elapsed_secs);
}

bool accept_failure_pauses(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

void accept_viewer(HolderState& state) {
  const int fd = ::accept4(state.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (accept_failure_pauses(errno)) state.accept_paused_until = state.now.mono + kAcceptPause;
    return;
  }
  // Past the bound, a connection is taken off the backlog and closed, so it neither waits there
  // nor costs a descriptor.
  if (state.viewers.size() >= state.bounds.max_connections) {
    ::close(fd);
    return;
  }
  const std::uint32_t number = admit_viewer(state, fd, state.now.mono).number;
  holder_log_rationed(state, "viewer " + std::to_string(number) + " attached; " +
                        std::to_string(state.viewers.size()) + " now");
  greet_viewer(state, number, WritePurpose::replay);
}

Monotonic::time_point next_wake(const HolderState& state, Monotonic::time_point now) {
  Monotonic::time_point wake = now + kPollTimeout;
  for (const Viewer& viewer : state.viewers) {
    // Found gone after a pass: the next pass comes at once, and lets it go at its end.
    if (viewer.departing) return now;
    if (viewer.held) wake = std::min(wake, viewer.accepted_at + kHeldOutputGrace);
    if (const auto deadline = stall_deadline(viewer.out)) wake = std::min(wake, *deadline);
  }
  if (const auto deadline = session_deadline(state)) wake = std::min(wake, *deadline);
  if (state.accept_paused_until > now) wake = std::min(wake, state.accept_paused_until);
  if (state.status_due_at) wake = std::min(wake, *state.status_due_at);
  return wake;
}

void watch_list(const HolderState& state, Monotonic::time_point now, std::vector<pollfd>& fds,
                std::vector<Watched>& watched) {
  fds.clear();
  watched.clear();
  if (state.accept_paused_until <= now) {
    fds.push_back({state.listen_fd, POLLIN, 0});
    watched.push_back({Watched::Kind::listen});
  }
  session_watch(state, fds);
  watched.resize(fds.size(), {Watched::Kind::session});
  for (const Viewer& viewer : state.viewers) {
    const bool writing = !viewer.out.empty() || viewer.replay_from;
    const short events = static_cast<short>(POLLIN | (writing ? POLLOUT : 0));
    fds.push_back({viewer.fd, events, 0});
    watched.push_back({Watched::Kind::viewer, viewer.number});
  }
  if (state.child_exits_fd >= 0) {
    fds.push_back({state.child_exits_fd, POLLIN, 0});
    watched.push_back({Watched::Kind::child_exits});
  }
}

void holder_loop(HolderState& state) {
  std::vector<char> read_buffer(kReadBufferSize, '\0');
  std::vector<pollfd> fds;
  std::vector<Watched> watched;
  state.child_exits_fd = open_child_exits();
  // Children that ended before the loop began are looked for at once; without the signalfd, at
  // every cycle.
  bool children_ended = true;
  while (!state.finished) {
    const auto before = Monotonic::now();
    watch_list(state, before, fds, watched);

    const auto wake = next_wake(state, before);
    // Rounded up, so the loop does not wake a moment early and spin.
    const int timeout = wake <= before ? 0
        : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - before).count());
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      for (pollfd& p : fds) p.revents = 0;
    }
    state.now = read_now();
    state.input_this_cycle = false;

    for (std::size_t i = 0; i < fds.size() && !state.finished; ++i) {
      if (fds[i].revents == 0) continue;
      const Watched& w = watched[i];
      switch (w.kind) {
        case Watched::Kind::listen: accept_viewer(state); break;
        case Watched::Kind::session: session_ready(state, fds[i], read_buffer); break;
        case Watched::Kind::viewer: serve_viewer(state, w.viewer, fds[i].revents, read_buffer); break;
        case Watched::Kind::child_exits:
          take_child_exits(state.child_exits_fd);
          children_ended = true;
          break;
      }
    }
    if (state.finished) break;
    // Viewers found gone during the pass: what they sent is served now, outside every broadcast
    // and every other viewer's request.
    let_departing_go(state, read_buffer);
    if (state.finished) break;

    // After the session's last output of this cycle has been read and sent.
    if (children_ended || state.child_exits_fd < 0) {
      reap_children(state);
      if (state.finished) break;
      // A kill's grace holds the reaping back: what ended waits for the next look.
      children_ended = session_holds_reaping(state);
    }
    session_after_cycle(state);
    if (state.finished) break;
    holder_log_owed(state);
    service_viewer_deadlines(state);
    if (state.refresh_due) refresh(state);
    publish_due_status(state);
    tick(state);
  }
}

}  // namespace ovix
