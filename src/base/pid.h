// Process numbers read from files (a holder's `holder_pid`, an agent's pid): whether one names a
// process, and signalling one. This is the one place a process is probed by its number; every
// reader of a number decides with it.
//
// A number is asked about only when it can name a process at all: 0 and -1 would reach whole
// process groups, 1 is the system's first process, and a number beyond the largest pid would be
// cut to some other process's number.
//
// The null signal's EPERM is decided here, once: the process exists and belongs to another user,
// so it is not one of ours (pid_alive is false) though it exists (PidState::another_users).
//
// Any thread.
#pragma once

#include <cstdint>

namespace ovix {

// The largest process number.
inline constexpr std::int64_t kLargestPid = 2'147'483'647;

// From 2 to kLargestPid: a number that may name a process. Asks nothing.
bool names_a_process(std::int64_t pid);

// names_a_process, and not the calling process's own number: a number read from a file (a
// holder's or an agent's) that may name a session's process. Asks nothing.
bool is_session(std::int64_t pid);

// What the null signal says of a number.
enum class PidState {
  gone,            // no such process, or a number that names none (never asked)
  alive,           // a process we may signal
  another_users,   // a process that exists but may not be signalled by us (EPERM)
};
PidState pid_state(std::int64_t pid);

// A process of ours runs under `pid`: pid_state is alive.
bool pid_alive(std::int64_t pid);

// Sends `signal` to a number that names another process; whether it was delivered. Outside the
// guards nothing is sent and the answer is false.
bool signal_pid(std::int64_t pid, int signal);

}  // namespace ovix
