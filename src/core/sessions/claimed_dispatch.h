// Claimed dispatch: run one piece of work on a queue the caller names and wait for its result
// with a deadline, such that work which has not started by the deadline never starts.
//
//   auto out = ClaimedDispatch::run(queue, /*queueWait=*/0.5, /*grace=*/2.0,
//                                   [] { /* dropped */ }, [] { return compute(); });
//   if (auto* d = std::get_if<ClaimedDispatch::Done<Value>>(&out)) use(d->value);
//
// The caller's thread blocks while the work waits its turn on the queue and runs there. When the
// queue starts the work within `queueWait` seconds (counted from the call), the caller waits for
// it, at most `grace` seconds longer. When it has not started by then, the caller gives it up:
// `run` returns NotRun, and when the queue reaches the job later it calls `onDropped` in the
// work's place. Whichever side comes first, the queue starting the work or the caller giving it
// up, claims the job under the job's lock, and the other side abides by that claim: the work runs
// at most once, and never after `run` returned NotRun.
//
// Outcomes:
//   Done{value}   the work ran and finished before the caller stopped waiting
//   NotRun        it had not started when the queue wait ended; it never will
//   StillRunning  it had started but did not finish within the grace; it runs on, and its result
//                 is discarded when it ends
//
// `run` creates no thread. It returns within about queueWait + grace seconds (the monotonic
// clock, which does not count time the machine sleeps). Out-of-range waits never abort: NaN or a
// negative number counts as 0, and a wait beyond 10^9 seconds as 10^9 seconds.
//
// The queue is anything with `post(std::function<void()>)` that runs the function later, such as
// SerialQueue. Called from the very serial queue it submits to, `run` cannot see the work start:
// it returns NotRun after queueWait, and onDropped runs once the queue moves on. A queue that
// stops before it reaches the job runs neither: the caller gets NotRun after queueWait.
//
// `onDropped` and the work run on the queue's thread, never while the job's lock is held. Both
// are kept alive with the queued job until it has run, so they may be called after `run`
// returned, and must not refer to the caller's stack. Work that returns void gives
// Done<std::monostate>. An exception thrown by the work is rethrown by `run` on the caller's
// thread when the outcome would have been Done; otherwise it is discarded. onDropped must not
// throw.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace mox::ClaimedDispatch {

template <typename T>
struct Done {
  T value;
  bool operator==(const Done&) const = default;
};
struct NotRun {
  bool operator==(const NotRun&) const = default;
};
struct StillRunning {
  bool operator==(const StillRunning&) const = default;
};

template <typename T>
using Outcome = std::variant<Done<T>, NotRun, StillRunning>;

// The type of the value that `work` gives: its result, or std::monostate for void.
template <typename Work>
using ResultOf = std::conditional_t<std::is_void_v<std::invoke_result_t<Work&>>, std::monostate,
                                    std::decay_t<std::invoke_result_t<Work&>>>;

template <typename Q>
concept WorkQueue = requires(Q& queue, std::function<void()> item) {
  queue.post(std::move(item));
};

// A wait in seconds as a clock duration, held within 0 ... 10^9 seconds (NaN gives 0).
std::chrono::steady_clock::duration waitDuration(double seconds);

namespace detail {

// Who has claimed a job. pending -> running -> done on the queue's side; pending -> abandoned on
// the caller's side. abandoned and done are final.
enum class ClaimedPhase { pending, running, abandoned, done };

// The record that the caller and the queued work share; it goes when both have let go of it.
// The lock guards phase, value and failure. `finished` is the semaphore: it is set once, under
// the lock, only after value (or failure) and phase done are stored, and the caller waits on it
// through the condition variable, which gives up the lock while it waits.
template <typename T, typename Work, typename Dropped>
struct ClaimedJob {
  ClaimedJob(Work w, Dropped d) : work(std::move(w)), onDropped(std::move(d)) {}

  std::mutex lock;
  std::condition_variable signal;
  ClaimedPhase phase = ClaimedPhase::pending;
  std::optional<T> value;
  std::exception_ptr failure;
  bool finished = false;

  Work work;
  Dropped onDropped;

  // The queue's side.
  void runOnQueue() {
    bool claimed = false;
    {
      std::lock_guard held(lock);
      claimed = phase == ClaimedPhase::pending;
      if (claimed) phase = ClaimedPhase::running;
    }
    if (!claimed) {  // the caller gave the job up before the queue reached it
      onDropped();
      return;
    }
    std::optional<T> result;
    std::exception_ptr thrown;
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
        work();
        result.emplace();
      } else {
        result.emplace(work());
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    {
      std::lock_guard held(lock);
      value = std::move(result);
      failure = thrown;
      phase = ClaimedPhase::done;
      finished = true;
    }
    signal.notify_all();
  }
};

}  // namespace detail

// Runs `work` on `on` as described above. `onDropped` is any callable without arguments.
template <WorkQueue Queue, typename Dropped, typename Work>
Outcome<ResultOf<Work>> run(Queue& on, double queueWait, double grace, Dropped onDropped,
                            Work work) {
  using T = ResultOf<Work>;
  using Job = detail::ClaimedJob<T, Work, Dropped>;
  using Clock = std::chrono::steady_clock;

  const Clock::time_point queueDeadline = Clock::now() + waitDuration(queueWait);
  auto job = std::make_shared<Job>(std::move(work), std::move(onDropped));
  on.post([job] { job->runOnQueue(); });

  std::unique_lock held(job->lock);
  if (!job->signal.wait_until(held, queueDeadline, [&] { return job->finished; })) {
    if (job->phase == detail::ClaimedPhase::pending) {
      job->phase = detail::ClaimedPhase::abandoned;
      return NotRun{};
    }
    // Started (or just finished): the grace counts from now.
    const Clock::time_point graceDeadline = Clock::now() + waitDuration(grace);
    if (!job->signal.wait_until(held, graceDeadline, [&] { return job->finished; })) {
      return StillRunning{};
    }
  }
  if (job->failure) std::rethrow_exception(job->failure);
  return Done<T>{std::move(*job->value)};
}

}  // namespace mox::ClaimedDispatch
