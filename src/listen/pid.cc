#include "listen/pid.h"

#include <cerrno>

#include <signal.h>
#include <unistd.h>

namespace mox::Pid {

bool isSession(std::int64_t pid) {
  return pid >= 2 && pid <= kLargest && pid != static_cast<std::int64_t>(::getpid());
}

bool alive(std::int64_t pid) {
  if (!isSession(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool signal(std::int64_t pid, std::int32_t signal) {
  if (!isSession(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

}  // namespace mox::Pid
