/*
 * Connects to a holder's socket, writes at most one request as a JSON frame, and gathers what
 * comes back until a stop condition, the deadline or the end of the stream. holder_request runs
 * the sequence: connect_holder gives it a descriptor, exchange works on it, and holder_request
 * closes it. Within exchange, one FrameDecoder carries partial frames from read to read, and the
 * replies gathered so far decide whether a planned hang-up still applies.
 */
#include "rude/holder_exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/json_fields.h"
#include "base/unix_socket.h"
#include "rude/frame.h"
#include "rude/session_record.h"

namespace ovix {

int connect_holder(const std::string& dir, const std::string& id) {
  const int fd = connect_unix(session_path(dir, id, kSocketSuffix));
  if (fd >= 0 && !peer_is_own_user(fd)) {
    ::close(fd);
    // Set after the close, which may itself change errno.
    errno = EACCES;
    return -1;
  }
  return fd;
}

int exchange_poll_timeout(std::chrono::nanoseconds left) {
  using std::chrono::milliseconds;
  // A negative time-out would make poll wait without end, and 0 would make the loop spin. So 0.4
  // ms gives 1, while 2.9 ms gives 2 and 350 ms gives 200.
  if (left < milliseconds(2)) return 1;
  return static_cast<int>(
      std::min<milliseconds::rep>(std::chrono::duration_cast<milliseconds>(left).count(), 200));
}

Result<HolderReplies> exchange(int fd, const std::optional<nlohmann::json>& request,
                               std::chrono::milliseconds wait, MonotonicNow now,
                               const ExchangeStop& stop,
                               std::optional<std::chrono::milliseconds> hang_up_lead) {
  if (request && !send_all(fd, json_frame(*request))) return Error{std::string(kWriteFailed)};
  HolderReplies got;
  FrameDecoder decoder;
  const auto deadline = now() + wait;
  // A request that asked to be confirmed is hung up on before the end of the wait, unless the
  // holder decided it by then (the hang-up is then called off: `never`).
  constexpr Monotonic::time_point never = Monotonic::time_point::max();
  const std::string op = request ? json::text_or_empty(*request, "op") : std::string();
  Monotonic::time_point hang_up_at = never;
  const nlohmann::json* confirm = request ? json::field(*request, "confirm") : nullptr;
  if (hang_up_lead && confirm && *confirm == true) {
    // With a lead of 500 ms, a wait of 5000 ms hangs up at 4500 ms; a wait of 600 ms does so at
    // 300 ms, since half the wait is smaller.
    hang_up_at = deadline - std::min<std::chrono::nanoseconds>(*hang_up_lead, wait / 2);
  }
  char buf[65536];
  for (auto at = now(); at < deadline; at = now()) {
    // Tested before the hang-up time, so a decision read in the previous pass counts even when
    // that time has come.
    if (hang_up_at != never && (find_refusal(got.replies) || find_acceptance(got.replies, op))) {
      hang_up_at = never;
    }
    if (at >= hang_up_at) {
      ::shutdown(fd, SHUT_WR);
      hang_up_at = never;
    }
    pollfd p{fd, POLLIN, 0};
    const std::size_t replies_before = got.replies.size();
    if (::poll(&p, 1, exchange_poll_timeout(std::min(hang_up_at, deadline) - at)) > 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // Goes back through the clock check, so repeated interruptions cannot outlast the deadline.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // A holder never announces a frame near the cap; one that does is not a holder to listen to.
      CappedPush push =
          decoder_push_capped(decoder, std::string_view(buf, static_cast<std::size_t>(n)));
      for (const Frame& frame : push.frames) {
        if (frame.kind != kFrameJson && frame.kind != kFrameEvent) continue;
        std::optional<nlohmann::json> value = read_json_value(frame.payload);
        if (!value) continue;
        if (frame.kind == kFrameEvent) {
          got.events.push_back(std::move(*value));
        } else if (value->is_object() && value->contains("op")) {
          got.replies.push_back(std::move(*value));
        }
      }
      // Comes after the loop above so that frames completed ahead of the refused header are kept.
      if (push.over_cap) break;
    }
    if (stop ? stop(got) : got.replies.size() > replies_before) break;
  }
  // A time-out or a closed connection is still a success here, possibly with no replies; the
  // caller has to look.
  return got;
}

Result<HolderReplies> holder_request(const std::string& dir, const std::string& id,
                                     const std::optional<nlohmann::json>& request,
                                     std::chrono::milliseconds wait) {
  const int fd = connect_holder(dir, id);
  if (fd < 0) return Error{std::string(kNoAnswer)};
  Result<HolderReplies> got = exchange(fd, request, wait, Monotonic::now, {}, kHangUpLead);
  ::close(fd);
  return got;
}

// The result points into `replies`, so it is good only while that vector is left unchanged.
const nlohmann::json* find_refusal(const std::vector<nlohmann::json>& replies) {
  for (const nlohmann::json& reply : replies) {
    if (json::field_is(reply, "op", "refused")) return &reply;
  }
  return nullptr;
}

const nlohmann::json* find_acceptance(const std::vector<nlohmann::json>& replies, std::string_view op) {
  for (const nlohmann::json& reply : replies) {
    if (json::field_is(reply, "op", "accepted") && json::field_is(reply, "of", op)) return &reply;
  }
  return nullptr;
}

nlohmann::json confirmed(nlohmann::json request) {
  request["confirm"] = true;
  return request;
}

}  // namespace ovix
