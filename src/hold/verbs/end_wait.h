// What `end` does next while it waits for the holder of a session that has no record and does
// not answer yet: a start followed at once by `end` (a script's `ovix-hold --id <id> … &`, then
// `end <id>`) often comes before the new holder, itself just started, has bound its socket.
//
// The verb looks, again and again: it tries the socket, then looks at this user's processes and
// at the jobs its shell started just before it, and tells this decision what it saw. The
// decision is pure: it keeps, in EndWait, when the wait began and when it last saw a holder or a
// change, and answers from that and the time of the look.
//
// - A holder on its way (this program in holder form naming the id, or a wrapper about to run
//   it) is waited for: look again, up to kEndBindWait from the start; then give up with the
//   holder's pid (the status-4 line).
// - While none is seen, a job of the shell still running, or a process that changed (one ended,
//   or ran a new program), may be a holder on its way that shows only once the change has
//   settled: look again up to kEndJobWait from the start, and, with no job left, until nothing
//   has changed for kEndSettle. The wait begins as if a change had just been seen.
// - A holder seen and then not is in the middle of its exec, or has ended: look again until it
//   has not been seen for kEndSettle.
// - Otherwise nothing is on its way: one last try of the socket (a holder seen a moment ago may
//   have bound since the look), and "no session" when that does not answer.
//
// A holder binds within milliseconds of its start: the wait ends long before on its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.h"

namespace ovix {

inline constexpr std::chrono::milliseconds kEndBindWait{2000};
inline constexpr std::chrono::milliseconds kEndJobWait{300};
inline constexpr std::chrono::milliseconds kEndSettle{50};

// What one look saw.
struct EndWaitSight {
  std::optional<pid_t> holder;  // a holder of the session on its way (the first one seen)
  bool changing = false;        // a process changed while looked at, or a job ended or ran anew
  bool jobs_running = false;    // a job the shell started just before `end` still runs
};

// What the wait has seen so far.
struct EndWait {
  Monotonic::time_point started;
  Monotonic::time_point last_change;
  std::optional<Monotonic::time_point> last_holder;
};

// A wait that begins `now`.
EndWait end_wait_begun(Monotonic::time_point now);

enum class EndWaitNext : std::uint8_t {
  look_again,     // try the socket again after a short step, and look again
  last_try,       // nothing is on its way: try the socket once more, else "no session"
  not_answering,  // a holder has been starting for too long: give up with its pid
};

struct EndWaitStep {
  EndWaitNext next = EndWaitNext::look_again;
  pid_t holder = 0;  // with not_answering: the holder still starting
};

// What to do after a look that saw `sight` at `now`; keeps what it saw in `wait`.
EndWaitStep end_wait_step(EndWait& wait, const EndWaitSight& sight, Monotonic::time_point now);

}  // namespace ovix
