// What `end` does after each look while it waits for a holder on its way: a table of waits, each
// a series of looks (when, what was seen) and what each look decides.
#include "hold/verbs/end_wait.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix::test {
namespace {

using namespace std::chrono_literals;
using Next = EndWaitNext;

constexpr pid_t kHolder = 4242;  // the pid of the holder seen

struct Look {
  std::chrono::milliseconds at;  // since the wait began
  EndWaitSight sight;
  Next next;
};

TEST(EndWait, EachLookDecidesFromWhatWasSeenAndWhen) {
  // The fields of a sight, in order: the pid of a holder on its way, whether a process is
  // changing, and whether the shell's job still runs.
  const EndWaitSight nothing{};
  const EndWaitSight holder{kHolder, false, false};
  const EndWaitSight changing{std::nullopt, true, false};
  const EndWaitSight job{std::nullopt, false, true};
  // The same value as changing: a job's end shows only as a change, so it too starts the settle
  // time afresh.
  const EndWaitSight job_ended{std::nullopt, true, false};
  const EndWaitSight holder_and_job{kHolder, false, true};
  constexpr Next again = Next::look_again, last = Next::last_try, gave_up = Next::not_answering;
  // The times stand on both sides of each limit: 49 and 50 ms for settling, 299 and 300 for a job,
  // 1999 and 2000 for binding. Settling counts from the last sight of a change or a holder: a
  // change at 40 ms moves the end from 50 to 90, and a holder seen at 290 moves it to 340, past
  // the job wait.
  const struct Case {
    const char* what;
    std::vector<Look> looks;
  } cases[] = {
      {"nothing on its way: no session once the settle time has passed since the start",
       {{0ms, nothing, again}, {49ms, nothing, again}, {50ms, nothing, last}}},
      {"a process that changes is given the settle time after it is last seen",
       {{0ms, nothing, again}, {40ms, changing, again}, {89ms, nothing, again}, {90ms, nothing, last}}},
      {"changes that go on are looked at only up to the job wait",
       {{0ms, changing, again}, {150ms, changing, again}, {299ms, changing, again}, {300ms, changing, last}}},
      {"a job of the shell just started is waited for up to the job wait",
       {{0ms, job, again}, {100ms, job, again}, {299ms, job, again}, {300ms, job, last}}},
      {"a job that ends is a change: what it handed over to shows after the settle time",
       {{0ms, job, again}, {60ms, job_ended, again}, {109ms, nothing, again}, {110ms, nothing, last}}},
      {"a holder on its way is waited for, beyond the job wait",
       {{0ms, holder, again}, {300ms, holder, again}, {1999ms, holder, again}}},
      {"a holder that does not bind within the bind wait: its pid, status 4",
       {{0ms, nothing, again}, {20ms, holder, again}, {1000ms, holder, again}, {2000ms, holder, gave_up}}},
      {"a holder seen and then not is in the middle of its exec for the settle time",
       {{0ms, holder, again}, {400ms, holder, again}, {449ms, nothing, again}, {450ms, nothing, last}}},
      {"a holder's settle time holds off even a running job's end of the job wait",
       {{0ms, holder_and_job, again}, {290ms, holder, again}, {320ms, job, again}, {340ms, job, last}}},
      {"a holder gone early leaves a running job to the job wait",
       {{0ms, holder_and_job, again}, {100ms, job, again}, {299ms, job, again}, {300ms, job, last}}},
  };
  // Looks are offsets from a fixed time point, so nothing sleeps and the result does not depend on
  // the machine's speed.
  const Monotonic::time_point start{};
  for (const Case& c : cases) {
    // One wait lasts through all looks of a case, because a decision rests on what earlier looks
    // saw; the looks must therefore stand in order of time.
    EndWait wait = end_wait_begun(start);
    for (const Look& look : c.looks) {
      const EndWaitStep step = end_wait_step(wait, look.sight, start + look.at);
      EXPECT_EQ(step.next, look.next) << c.what << ", at " << look.at.count() << " ms";
      // Only giving up on a holder has a pid to report; it must be the one seen.
      if (step.next == Next::not_answering) {
        EXPECT_EQ(step.holder, kHolder) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace ovix::test
