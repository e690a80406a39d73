/*
 * Writes frames to viewer sockets without waiting on them. A send goes straight to the socket
 * while the viewer's queue is empty; what the socket leaves over is queued, and flush_viewer later
 * works that queue off from the front. The queue's byte count and time of last progress, kept up
 * to date here, are what the stall and high-water checks read. The two functions that send to all
 * viewers collect the numbers of failed ones and drop them after their loop.
 */
#include "hold/broadcast.h"

#include <array>
#include <cerrno>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

#include "hold/events_log.h"
#include "hold/viewers.h"
#include "rude/frame.h"

namespace ovix {
namespace {

using Header = std::array<char, kFrameHeaderSize>;

// One kind byte, then the payload length as four bytes, highest first: a length of 258 gives 0, 0,
// 1, 2.
Header frame_header(std::uint8_t kind, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {static_cast<char>(kind), static_cast<char>(n >> 24), static_cast<char>(n >> 16),
          static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Small chunks of the same purpose are joined, so a queue of many status frames or replies
// costs few buffers; large ones (output) stay whole, which saves copying them again.
constexpr std::size_t kJoinBelow = 256u << 10;
// How many chunks one send hands the socket.
constexpr int kSendChunks = 16;

enum class SendOutcome { sent, would_block, failed };

// One non-blocking send of the given pieces; `sent` receives the bytes the socket took.
SendOutcome send_pieces(int fd, iovec* pieces, int count, std::size_t& sent) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<std::size_t>(count);
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // could end the process.
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent = static_cast<std::size_t>(n);
      return SendOutcome::sent;
    }
    if (errno == EINTR) continue;
    sent = 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SendOutcome::would_block;
    return SendOutcome::failed;
  }
}

void enqueue(OutputQueue& queue, std::string_view a, std::string_view b, WritePurpose purpose,
             Monotonic::time_point now) {
  // An empty chunk must not get in: at the head, flush_viewer would see a send of zero bytes and
  // leave it there.
  if (a.empty() && b.empty()) return;
  // The stall clock starts when bytes begin to wait; without this, a viewer idle for longer than
  // the limit would count as stalled at once.
  if (queue.empty()) queue.last_progress = now;
  // The size is tested before the append, so a chunk may outgrow the limit: 200 KiB takes 100 KiB
  // more, and the next bytes start a new chunk. Purposes are not mixed, since a chunk carries a
  // single drop reason.
  if (!queue.chunks.empty() && queue.chunks.back().purpose == purpose &&
      queue.chunks.back().bytes.size() < kJoinBelow) {
    queue.chunks.back().bytes.append(a).append(b);
  } else {
    OutputQueue::Chunk chunk;
    chunk.bytes.reserve(a.size() + b.size());
    chunk.bytes.append(a).append(b);
    chunk.purpose = purpose;
    queue.chunks.push_back(std::move(chunk));
  }
  queue.queued += a.size() + b.size();
}

// Sends `a` then `b` to the viewer: straight to the socket when nothing waits before them (the
// common case, which copies nothing), else behind what waits.
bool send_two(Viewer& viewer, std::string_view a, std::string_view b, WritePurpose purpose,
              Monotonic::time_point now) {
  // Bytes sent past a waiting queue could land in the middle of a half-sent frame.
  if (!viewer.out.empty()) {
    enqueue(viewer.out, a, b, purpose, now);
    return flush_viewer(viewer, now);
  }
  iovec pieces[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  std::size_t sent = 0;
  if (send_pieces(viewer.fd, pieces, 2, sent) == SendOutcome::failed) return false;
  // With a 5-byte header, a 100-byte payload and 45 bytes sent, the header is done and the
  // payload's last 60 bytes are queued. When the socket would block, `sent` is 0 and both pieces
  // are queued whole.
  const std::size_t from_a = std::min(sent, a.size());
  enqueue(viewer.out, a.substr(from_a), b.substr(sent - from_a), purpose, now);
  return true;
}

void drop_failed(HolderState& state, const std::vector<std::uint32_t>& failed) {
  if (!failed.empty()) state.refresh_due = true;
  for (const std::uint32_t number : failed) drop_viewer(state, number, drop_reason(WritePurpose::write));
}

}  // namespace

bool send_to_viewer(Viewer& viewer, std::uint8_t kind, std::string_view payload,
                    WritePurpose purpose, Monotonic::time_point now) {
  const Header header = frame_header(kind, payload.size());
  return send_two(viewer, std::string_view(header.data(), header.size()), payload, purpose, now);
}

bool send_bytes_to_viewer(Viewer& viewer, std::string_view bytes, WritePurpose purpose,
                          Monotonic::time_point now) {
  return send_two(viewer, bytes, {}, purpose, now);
}

bool flush_viewer(Viewer& viewer, Monotonic::time_point now) {
  OutputQueue& queue = viewer.out;
  while (!queue.empty()) {
    iovec pieces[kSendChunks];
    int count = 0;
    for (auto it = queue.chunks.begin(); it != queue.chunks.end() && count < kSendChunks; ++it) {
      pieces[count++] = {it->bytes.data() + it->sent, it->bytes.size() - it->sent};
    }
    std::size_t sent = 0;
    const SendOutcome outcome = send_pieces(viewer.fd, pieces, count, sent);
    if (outcome == SendOutcome::failed) return false;
    // The socket is full for now; this is no failure, and the rest stays queued.
    if (sent == 0) return true;
    queue.last_progress = now;
    queue.queued -= sent;
    // Chunks of 10 and 20 bytes with 15 sent: the first is removed, the second stays with its
    // offset at 5.
    while (sent > 0) {
      OutputQueue::Chunk& head = queue.chunks.front();
      const std::size_t left = head.bytes.size() - head.sent;
      if (sent < left) {
        head.sent += sent;
        break;
      }
      sent -= left;
      queue.chunks.pop_front();
    }
  }
  return true;
}

std::string_view queue_head_reason(const Viewer& viewer) {
  if (viewer.out.chunks.empty()) return drop_reason(WritePurpose::write);
  return drop_reason(viewer.out.chunks.front().purpose);
}

// Stalled from the very instant stall_deadline gives, so a wake-up at that time finds the viewer
// stalled.
bool viewer_stalled(const Viewer& viewer, Monotonic::time_point now) {
  return !viewer.out.empty() && now - viewer.out.last_progress >= kViewerStallLimit;
}

std::optional<Monotonic::time_point> stall_deadline(const Viewer& viewer) {
  if (viewer.out.empty()) return std::nullopt;
  return viewer.out.last_progress + kViewerStallLimit;
}

bool over_high_water(const Viewer& viewer) { return viewer.out.queued > kViewerHighWater; }

bool any_viewer_over_high_water(const HolderState& state) {
  for (const Viewer& viewer : state.viewers) {
    if (over_high_water(viewer)) return true;
  }
  return false;
}

void broadcast_frame(HolderState& state, std::uint8_t kind, std::string_view payload) {
  // The event log comes first, so no viewer ever delays it.
  if (kind == kFrameEvent && state.events) events_append(*state.events, payload);
  const bool output = kind == kFrameOutput || kind == kFrameEvent;
  const auto now = Monotonic::now();
  std::vector<std::uint32_t> failed;
  for (Viewer& viewer : state.viewers) {
    if (output && viewer.held) continue;
    if (!send_to_viewer(viewer, kind, payload, WritePurpose::write, now)) {
      failed.push_back(viewer.number);
    }
  }
  drop_failed(state, failed);
}

// Unlike broadcast_frame, this never writes to the event log.
void send_frame_to_all(HolderState& state, std::string_view frame, bool output) {
  const auto now = Monotonic::now();
  std::vector<std::uint32_t> failed;
  for (Viewer& viewer : state.viewers) {
    if (output && viewer.held) continue;
    if (!send_bytes_to_viewer(viewer, frame, WritePurpose::write, now)) {
      failed.push_back(viewer.number);
    }
  }
  drop_failed(state, failed);
}

}  // namespace ovix
