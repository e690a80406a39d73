// Process numbers read from files (a holder's `holder_pid`, an agent's pid): whether one names a
// live process, and signalling one, never touching the daemon itself or the system's first
// processes. A number outside 2 to 2,147,483,647 (the largest pid) or equal to the caller's own
// is refused before any system call.
//
// Any thread.
#pragma once

#include <cstdint>

namespace mox::Pid {

inline constexpr std::int64_t kLargest = 2'147'483'647;

// In range and not the caller: a number that may name a session's process. Asks nothing.
bool isSession(std::int64_t pid);

// A session number whose process exists: the null signal reaches it, or is refused only for lack
// of permission (a process of another user counts as alive).
bool alive(std::int64_t pid);

// Sends `signal` to a session number; whether it was delivered. Outside the guards nothing is
// sent and the answer is false.
bool signal(std::int64_t pid, std::int32_t signal);

}  // namespace mox::Pid
