// What waits to be sent to one viewer, without ever blocking the loop on it.
//
// Viewer sockets are non-blocking. Bytes for a viewer go to its socket at once as far as the
// socket takes them; the rest waits here, in order, and is sent when the loop finds the socket
// writable again. A queue that makes no progress for kViewerStallLimit counts as stalled: its
// viewer is dropped with the reason of the bytes at the queue's head ("write failed", "reply
// failed", ...), so a viewer that stops reading costs the others nothing and is gone after two
// seconds.
//
// Back-pressure: while a queue holds more than kViewerHighWater bytes the loop stops reading the
// session's output (holder_loop.h). That holds every viewer back, so a queue that went above the
// mark and has not come down to half of it within kViewerStallLimit counts as stalled too,
// however slowly its viewer still reads: it is dropped with "write failed". A viewer that takes
// a whole mark's worth in that time starts the time again: it trails a program that prints faster
// than any terminal shows, as every terminal does, and holds nothing.
//
// A viewer's requests are read whatever its queue holds, so that a kill never waits for a new
// connection to take the session's replay. What a viewer asks for is bounded instead: a reply
// to a queue that already holds more than kReplyQueueCap bytes fails, and the viewer is dropped
// ("reply failed").
//
// Every function takes the time it is called at; none reads a clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace ovix {

inline constexpr std::chrono::seconds kViewerStallLimit{2};
inline constexpr std::size_t kViewerHighWater = 4u << 20;
// Above a replay of everything a session keeps (a lane's 32 MiB of events) and another one asked
// for, with room to spare.
inline constexpr std::size_t kReplyQueueCap = 80u << 20;

// Why bytes were queued for a viewer; a viewer whose queue fails is dropped with this reason.
enum class WritePurpose : std::uint8_t {
  write,         // frames to every viewer: output, events, status, marks
  reply,         // a reply or refusal to one viewer
  replay,        // the status and the kept output sent to a new connection
  agent_replay,  // a lane's kept events sent to a new connection
  record,        // the status sent to the viewer that attached before the program started
};

std::string_view drop_reason(WritePurpose purpose);

struct OutputQueue {
  struct Chunk {
    std::string bytes;
    std::size_t sent = 0;  // bytes of `bytes` already sent
    WritePurpose purpose = WritePurpose::write;
  };
  std::deque<Chunk> chunks;
  std::size_t queued = 0;               // unsent bytes in all chunks
  Monotonic::time_point last_progress;  // last send that moved bytes, or when the queue filled
  // Since when the queue went above kViewerHighWater bytes, until it comes down to half of it or
  // the viewer has taken kViewerHighWater bytes since then (taken_since_over).
  std::optional<Monotonic::time_point> over_since;
  std::size_t taken_since_over = 0;

  bool empty() const { return queued == 0; }
};

// Sends `a` then `b` on socket `fd`: straight to the socket when nothing waits before them (which
// copies nothing), the rest behind what waits. False when the socket failed for good, or for a
// reply when the queue holds more than kReplyQueueCap: the caller drops the viewer with
// drop_reason(purpose).
bool queue_send(int fd, OutputQueue& queue, std::string_view a, std::string_view b,
                WritePurpose purpose, Monotonic::time_point now);

// Sends what waits as far as the socket takes it. False when the socket failed: the caller drops
// the viewer with queue_head_reason.
bool queue_flush(int fd, OutputQueue& queue, Monotonic::time_point now);

// The drop reason of the bytes at the head of the queue ("write failed" when it is empty).
std::string_view queue_head_reason(const OutputQueue& queue);

// True when bytes wait and the socket has taken none for kViewerStallLimit, or when the queue
// went above the high-water mark kViewerStallLimit ago and has not come down to half of it.
bool queue_stalled(const OutputQueue& queue, Monotonic::time_point now);

// Why a stalled queue's viewer is dropped: "write failed" for one held above the high-water mark
// too long, else queue_head_reason.
std::string_view queue_stall_reason(const OutputQueue& queue, Monotonic::time_point now);

// When the queue will count as stalled, if it holds anything.
std::optional<Monotonic::time_point> stall_deadline(const OutputQueue& queue);

bool over_high_water(const OutputQueue& queue);

}  // namespace ovix
