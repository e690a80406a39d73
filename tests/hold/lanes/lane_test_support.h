// What the lane tests share: a fixed clock and process id, so stamps and placeholder ids are
// known texts, a pipe that stands in for a tool's standard input, and a refusal's message.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/result.h"
#include "hold/lanes/agent_lane.h"

namespace ovix::test {

// 2023-11-14T22:13:20.123456789Z
inline WallTime fixed_time() { return {1700000000, 123456789}; }
inline constexpr char kStamp[] = "2023-11-14T22:13:20.123Z";
inline constexpr std::uint32_t kPid = 0x1234567;  // only its low 24 bits show
inline constexpr char kPlaceholder[] = "ovix-17979cfe3d85cd15234567";

// The message of a refused lane step; nothing when it went through.
inline std::optional<std::string> refusal(const Result<void>& step) {
  if (step.ok()) return std::nullopt;
  return step.error().message;
}

inline AgentLane fixed_lane(Vendor vendor, std::string cwd = "/work/proj",
                            std::string log = "/s/ab12.agent.log") {
  return lane_new(vendor, std::move(cwd), {}, std::move(log), fixed_time, kPid);
}

// A pipe whose write end is the lane's standard input; everything written can be read back.
class StdinPipe {
 public:
  explicit StdinPipe(AgentLane& lane) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    lane.stdin_fd = fds_[1];
  }
  ~StdinPipe() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  StdinPipe(const StdinPipe&) = delete;
  StdinPipe& operator=(const StdinPipe&) = delete;

  // What was written since the last call.
  std::string take() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Closes the reading end, so every later write fails (as in the holder, which ignores
  // SIGPIPE, with EPIPE).
  void close_reader() {
    ::signal(SIGPIPE, SIG_IGN);
    ::close(fds_[0]);
    fds_[0] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace ovix::test
