#include "hold/holder/output_queue.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace ovix {
namespace {

// Small chunks of the same purpose are joined, so a queue of many status frames or replies
// costs few buffers; large ones (output) stay whole, which saves copying them again.
constexpr std::size_t kJoinBelow = 256u << 10;
// How many chunks one send hands the socket.
constexpr int kSendChunks = 16;

enum class SendOutcome { sent, would_block, failed };

// Starts or ends the time above the high-water mark, `sent` being what the socket just took.
// The time ends once the queue has come down to half the mark: the session's output is read again
// as soon as a queue falls below the mark, so a slow reader's queue hovers just around it for as
// long as it holds everyone back. It starts again once the viewer has taken a whole mark's worth
// since it began: a terminal that only trails a program printing fast (a long `cat`) keeps the
// queue at the mark too, but moves what it holds.
void note_high_water(OutputQueue& queue, Monotonic::time_point now, std::size_t sent = 0) {
  if (queue.queued <= kViewerHighWater / 2) {
    queue.over_since.reset();
    return;
  }
  if (queue.over_since) {
    queue.taken_since_over += sent;
    if (queue.taken_since_over >= kViewerHighWater) queue.over_since.reset();
  }
  if (over_high_water(queue) && !queue.over_since) {
    queue.over_since = now;
    queue.taken_since_over = 0;
  }
}

bool held_over_high_water(const OutputQueue& queue, Monotonic::time_point now) {
  return queue.over_since && now - *queue.over_since >= kViewerStallLimit;
}

// One non-blocking send of the given pieces; `sent` receives the bytes the socket took.
SendOutcome send_pieces(int fd, iovec* pieces, int count, std::size_t& sent) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<std::size_t>(count);
  for (;;) {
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
  if (a.empty() && b.empty()) return;
  if (queue.empty()) queue.last_progress = now;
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
  note_high_water(queue, now);
}

}  // namespace

std::string_view drop_reason(WritePurpose purpose) {
  switch (purpose) {
    case WritePurpose::write: return "write failed";
    case WritePurpose::reply: return "reply failed";
    case WritePurpose::replay: return "replay failed";
    case WritePurpose::agent_replay: return "agent replay failed";
    case WritePurpose::record: return "record failed";
  }
  return "write failed";
}

bool queue_send(int fd, OutputQueue& queue, std::string_view a, std::string_view b,
                WritePurpose purpose, Monotonic::time_point now) {
  if (purpose == WritePurpose::reply && queue.queued > kReplyQueueCap) return false;
  if (!queue.empty()) {
    enqueue(queue, a, b, purpose, now);
    return queue_flush(fd, queue, now);
  }
  iovec pieces[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  std::size_t sent = 0;
  if (send_pieces(fd, pieces, 2, sent) == SendOutcome::failed) return false;
  const std::size_t from_a = std::min(sent, a.size());
  enqueue(queue, a.substr(from_a), b.substr(sent - from_a), purpose, now);
  return true;
}

bool queue_flush(int fd, OutputQueue& queue, Monotonic::time_point now) {
  while (!queue.empty()) {
    iovec pieces[kSendChunks];
    int count = 0;
    for (auto it = queue.chunks.begin(); it != queue.chunks.end() && count < kSendChunks; ++it) {
      pieces[count++] = {it->bytes.data() + it->sent, it->bytes.size() - it->sent};
    }
    std::size_t sent = 0;
    const SendOutcome outcome = send_pieces(fd, pieces, count, sent);
    if (outcome == SendOutcome::failed) return false;
    if (sent == 0) return true;
    queue.last_progress = now;
    queue.queued -= sent;
    note_high_water(queue, now, sent);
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

std::string_view queue_head_reason(const OutputQueue& queue) {
  if (queue.chunks.empty()) return drop_reason(WritePurpose::write);
  return drop_reason(queue.chunks.front().purpose);
}

bool queue_stalled(const OutputQueue& queue, Monotonic::time_point now) {
  return !queue.empty() && (now - queue.last_progress >= kViewerStallLimit || held_over_high_water(queue, now));
}

std::string_view queue_stall_reason(const OutputQueue& queue, Monotonic::time_point now) {
  if (held_over_high_water(queue, now)) return drop_reason(WritePurpose::write);
  return queue_head_reason(queue);
}

std::optional<Monotonic::time_point> stall_deadline(const OutputQueue& queue) {
  if (queue.empty()) return std::nullopt;
  Monotonic::time_point deadline = queue.last_progress + kViewerStallLimit;
  if (queue.over_since) deadline = std::min(deadline, *queue.over_since + kViewerStallLimit);
  return deadline;
}

bool over_high_water(const OutputQueue& queue) { return queue.queued > kViewerHighWater; }

}  // namespace ovix
