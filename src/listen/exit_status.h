// The statuses mox-listen ends with. main is the one place the process ends: the answer to an
// argument, a refused start-up, the quit and a remote listener that failed all come back to it
// as one of these (listen/daemon.h says how).
#pragma once

namespace mox::ListenExit {

inline constexpr int kOk = 0;              // an orderly quit, or the help that was asked for
inline constexpr int kUsage = 1;           // an argument: the daemon takes none
inline constexpr int kRefused = 3;         // another instance holds the lock, or a state folder
                                           // is not a private folder of this user
inline constexpr int kListenerFailed = 3;  // the remote listener could not hold its port

}  // namespace mox::ListenExit
