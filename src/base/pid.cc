/*
 * Checks the range before any kill, so the cast to pid_t cannot change the number.
 */
#include "base/pid.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ovix {

bool names_a_process(std::int64_t pid) { return pid >= 2 && pid <= kLargestPid; }

bool is_session(std::int64_t pid) {
  return names_a_process(pid) && pid != static_cast<std::int64_t>(::getpid());
}

PidState pid_state(std::int64_t pid) {
  if (!names_a_process(pid)) return PidState::gone;
  // Signal 0 delivers nothing; only existence and permission are checked.
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return PidState::alive;
  return errno == EPERM ? PidState::another_users : PidState::gone;
}

bool pid_alive(std::int64_t pid) { return pid_state(pid) == PidState::alive; }

bool signal_pid(std::int64_t pid, int signal) {
  // Unlike pid_state, which may probe our own number, this refuses to signal it.
  if (!is_session(pid)) return false;
  return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

}  // namespace ovix
