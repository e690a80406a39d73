#include "hold/holder/first_viewer.h"

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/json_fields.h"
#include "base/unix_socket.h"
#include "hold/holder/holder_loop.h"
#include "hold/holder/requests.h"

namespace ovix {
namespace {

constexpr std::size_t kWaitReadSize = 4096;
constexpr int kWaitPollMs = 100;

// Closes the connection the wait serves and forgets its hello and unfinished frame bytes, so
// nothing of it is lent to the next connection.
void forget(FirstViewer& pending) {
  if (pending.fd >= 0) ::close(pending.fd);
  pending = FirstViewer{};
}

// The first-viewer wait writes with a 2-second send time-out: its only write is a refusal.
void set_send_timeout(int fd) {
  timeval two{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &two, sizeof two);
}

}  // namespace

bool serve_wait_frames(FirstViewer& pending, const std::vector<Frame>& frames, bool owner_only) {
  bool size_taken = false;
  for (const Frame& frame : frames) {
    if (size_taken) {
      pending.after_size.push_back(frame);
      continue;
    }
    pending.sent_frame = true;
    if (frame.kind != kFrameJson) continue;
    const auto value = read_json_value(frame.payload);
    if (!value) continue;
    const std::string* op = json::text_field(*value, "op");
    if (!op) continue;
    if (*op == "hello" && !pending.hello) {
      pending.hello = parse_hello(*value);
      if (owner_only && pending.hello->role < Role::owner) {
        send_all(pending.fd, json_frame(owner_only_refusal()));
        forget(pending);
        return false;
      }
    } else if (*op == "kill" && (!pending.hello || pending.hello->role >= *needed_role("kill"))) {
      pending.kill = true;
      return true;
    } else if (*op == "resize" && (!pending.hello || pending.hello->role != Role::viewer)) {
      const auto cols = json::int64_field(*value, "cols");
      const auto rows = json::int64_field(*value, "rows");
      if (cols && rows) {
        pending.cols = window_side(cols, pending.cols, kMinCols);
        pending.rows = window_side(rows, pending.rows, kMinRows);
        size_taken = true;
      }
    }
  }
  return size_taken;
}

FirstViewer wait_first_viewer(int listen_fd, bool owner_only, const std::function<bool()>& stopped) {
  const auto deadline = Monotonic::now() + kFirstViewerWait;
  FirstViewer pending;
  bool ended = false;
  while (!ended) {
    if (stopped()) {
      forget(pending);
      break;
    }
    const auto now = Monotonic::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{pending.fd >= 0 ? pending.fd : listen_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long>(kWaitPollMs, left))) <= 0) continue;
    if (pending.fd < 0) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Out of descriptors the socket stays readable and every accept fails at once: the wait is
      // given up rather than spun through, and the program starts at the default size.
      if (fd < 0 && accept_failure_pauses(errno)) break;
      if (fd < 0) continue;
      set_send_timeout(fd);
      pending = FirstViewer{};
      pending.fd = fd;
      pending.accepted_at = Monotonic::now();
      continue;
    }
    char buffer[kWaitReadSize];
    const ssize_t n = ::read(pending.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      forget(pending);
      continue;
    }
    CappedPush push =
        decoder_push_capped(pending.decoder, std::string_view(buffer, static_cast<std::size_t>(n)),
                            ViewerBounds{}.frame_cap);
    ended = serve_wait_frames(pending, push.frames, owner_only);
    if (push.over_cap && pending.fd >= 0) {
      forget(pending);
      ended = false;
    }
  }
  if (pending.fd < 0) return FirstViewer{};
  return pending;
}

}  // namespace ovix
