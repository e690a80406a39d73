/*
 * Works from the times and sightings passed in and reads no clock, so one EndWait must go through
 * every step of a wait, with times that never run backwards.
 */
#include "hold/verbs/end_wait.h"

namespace ovix {

EndWait end_wait_begun(Monotonic::time_point now) { return EndWait{now, now, std::nullopt}; }

EndWaitStep end_wait_step(EndWait& wait, const EndWaitSight& sight, Monotonic::time_point now) {
  if (sight.changing) wait.last_change = now;
  if (sight.holder) {
    wait.last_holder = now;
    if (now - wait.started >= kEndBindWait) return {EndWaitNext::not_answering, *sight.holder};
    return {EndWaitNext::look_again};
  }
  // With a holder last seen at 290 ms, the last try comes at 340 ms, not at 300.
  const bool holder_settled = !wait.last_holder || now - *wait.last_holder >= kEndSettle;
  const bool jobs_settled = !sight.jobs_running && now - wait.last_change >= kEndSettle;
  if (holder_settled && (now - wait.started >= kEndJobWait || jobs_settled)) {
    return {EndWaitNext::last_try};
  }
  return {EndWaitNext::look_again};
}

}  // namespace ovix
