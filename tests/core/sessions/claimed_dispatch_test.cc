#include "core/sessions/claimed_dispatch.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/serial_queue.h"
#include "gate.h"

namespace mox::ClaimedDispatch {
namespace {

using ovix::test::drain;
using ovix::test::Gate;
using namespace std::chrono_literals;

// What happened to one job on the queue's side.
struct Sides {
  std::atomic<int> ran{0};
  std::atomic<int> dropped{0};
};

// A queue that starts every item on a thread of its own and returns from post only once
// `ready` has opened (the work opens it), or, without a gate, once the item has run to its end.
// It lets a test know that the work has started, or finished, before the caller begins to wait,
// whatever the machine's speed.
class HandOverQueue {
 public:
  explicit HandOverQueue(std::shared_ptr<Gate> ready = nullptr) : ready_(std::move(ready)) {}
  ~HandOverQueue() {
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> item) {
    threads_.emplace_back(std::move(item));
    if (ready_) {
      EXPECT_TRUE(ready_->wait());
    } else {
      threads_.back().join();
      threads_.pop_back();
    }
  }

 private:
  std::shared_ptr<Gate> ready_;
  std::vector<std::thread> threads_;
};

TEST(ClaimedDispatch, WorkThatFinishesInTimeIsDone) {
  SerialQueue queue("mox.test.claim");
  auto sides = std::make_shared<Sides>();
  const auto out = run(queue, 30.0, 30.0, [sides] { ++sides->dropped; }, [sides] {
    ++sides->ran;
    return std::string("value");
  });
  EXPECT_EQ(out, (Outcome<std::string>{Done<std::string>{"value"}}));

  // Work without a result.
  const auto none = run(queue, 30.0, 0.0, [sides] { ++sides->dropped; }, [sides] { ++sides->ran; });
  EXPECT_TRUE(std::holds_alternative<Done<std::monostate>>(none));

  ASSERT_TRUE(drain(queue));
  EXPECT_EQ(sides->ran, 2);
  EXPECT_EQ(sides->dropped, 0);
}

TEST(ClaimedDispatch, WorkBehindABusyQueueNeverRuns) {
  SerialQueue queue("mox.test.busy");
  auto busy = std::make_shared<Gate>();
  queue.post([busy] { busy->wait(); });
  auto sides = std::make_shared<Sides>();
  const auto out = run(queue, 0.02, 30.0, [sides] { ++sides->dropped; }, [sides] {
    ++sides->ran;
    return 1;
  });
  EXPECT_TRUE(std::holds_alternative<NotRun>(out));
  EXPECT_EQ(sides->dropped, 0);  // the queue has not reached the job yet

  busy->open();
  ASSERT_TRUE(drain(queue));
  EXPECT_EQ(sides->dropped, 1);
  EXPECT_EQ(sides->ran, 0);
}

TEST(ClaimedDispatch, StartedWorkGetsTheGrace) {
  // The queue wait is over before the caller looks (0 seconds, and the work has started by
  // then); the work finishes a little later, within the grace.
  auto started = std::make_shared<Gate>();
  auto sides = std::make_shared<Sides>();
  HandOverQueue queue(started);
  const auto out = run(queue, 0.0, 30.0, [sides] { ++sides->dropped; }, [sides, started] {
    started->open();
    std::this_thread::sleep_for(20ms);  // the work's own duration, not a wait for the test
    ++sides->ran;
    return 7;
  });
  EXPECT_EQ(out, (Outcome<int>{Done<int>{7}}));
  EXPECT_EQ(sides->ran, 1);
  EXPECT_EQ(sides->dropped, 0);
}

TEST(ClaimedDispatch, StartedWorkPastTheGraceRunsOnUnclaimed) {
  for (double grace : {0.0, 0.02}) {
    auto started = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    auto finished = std::make_shared<Gate>();
    auto sides = std::make_shared<Sides>();
    {
      HandOverQueue queue(started);
      const auto out = run(queue, 0.0, grace, [sides] { ++sides->dropped; },
                           [sides, started, release, finished] {
                             started->open();
                             EXPECT_TRUE(release->wait());
                             ++sides->ran;
                             finished->open();
                             return 1;
                           });
      EXPECT_TRUE(std::holds_alternative<StillRunning>(out)) << "grace " << grace;
      release->open();
      EXPECT_TRUE(finished->wait());  // the work still completes
    }
    EXPECT_EQ(sides->ran, 1);
    EXPECT_EQ(sides->dropped, 0);
  }
}

TEST(ClaimedDispatch, WorkFinishedBeforeTheCallerLooksIsDoneWithoutWaiting) {
  // The queue wait is over and the job has stored its value by the time the caller takes the
  // job's lock: even without any grace the caller gets the value at once.
  HandOverQueue queue;
  auto sides = std::make_shared<Sides>();
  const auto out = run(queue, 0.0, 0.0, [sides] { ++sides->dropped; }, [sides] {
    ++sides->ran;
    return 3;
  });
  EXPECT_EQ(out, (Outcome<int>{Done<int>{3}}));
  EXPECT_EQ(sides->dropped, 0);
}

TEST(ClaimedDispatch, ACallFromItsOwnQueueCannotSeeTheWorkStart) {
  SerialQueue queue("mox.test.self");
  auto sides = std::make_shared<Sides>();
  auto notRun = std::make_shared<std::atomic<bool>>(false);
  auto returned = std::make_shared<Gate>();
  queue.post([&queue, sides, notRun, returned] {
    const auto out = run(queue, 0.02, 30.0, [sides] { ++sides->dropped; }, [sides] {
      ++sides->ran;
      return 1;
    });
    *notRun = std::holds_alternative<NotRun>(out);
    EXPECT_EQ(sides->dropped, 0);  // the queue is still inside this item
    returned->open();
  });
  // The job was handed in from the item: only a drain begun after the item returned is sure to
  // come after the job.
  ASSERT_TRUE(returned->wait());
  ASSERT_TRUE(drain(queue));
  EXPECT_TRUE(*notRun);
  EXPECT_EQ(sides->dropped, 1);
  EXPECT_EQ(sides->ran, 0);
}

TEST(ClaimedDispatch, TheWorksExceptionReachesTheCaller) {
  SerialQueue queue("mox.test.throw");
  EXPECT_THROW(run(queue, 30.0, 30.0, [] {}, []() -> int { throw std::runtime_error("no"); }),
               std::runtime_error);
}

TEST(ClaimedDispatch, OutOfRangeWaits) {
  using std::chrono::steady_clock;
  EXPECT_EQ(waitDuration(std::nan("")), steady_clock::duration::zero());
  EXPECT_EQ(waitDuration(-1), steady_clock::duration::zero());
  EXPECT_EQ(waitDuration(std::numeric_limits<double>::infinity()), waitDuration(1e9));
  EXPECT_EQ(waitDuration(1e300), waitDuration(1e9));
  EXPECT_EQ(waitDuration(0.25), std::chrono::milliseconds(250));

  // A wait that never ends in practice still returns at once for work that is done.
  SerialQueue queue("mox.test.range");
  EXPECT_EQ(run(queue, 1e300, std::nan(""), [] {}, [] { return 5; }), (Outcome<int>{Done<int>{5}}));
}

// Many jobs with waits close to the work's own duration, on a queue that other work keeps busy:
// whichever way each race goes, the claim holds. The work ran exactly when the outcome says it
// started, onDropped ran exactly when it never did, and no job does both or neither.
TEST(ClaimedDispatch, TheClaimHoldsUnderRaces) {
  SerialQueue queue("mox.test.race");
  std::mt19937 random(22);
  constexpr int kJobs = 300;
  std::vector<std::shared_ptr<Sides>> sides;
  std::vector<int> outcome;  // 0 done, 1 not run, 2 still running
  for (int i = 0; i < kJobs; ++i) {
    const auto pause = std::chrono::microseconds(random() % 1500);
    if (random() % 3 == 0) queue.post([pause] { std::this_thread::sleep_for(pause); });
    const double queueWait = (random() % 4) * 0.0005;
    const double grace = (random() % 3) * 0.0005;
    auto s = std::make_shared<Sides>();
    const auto out = run(queue, queueWait, grace, [s] { ++s->dropped; }, [s, pause, i] {
      std::this_thread::sleep_for(pause / 2);
      ++s->ran;
      return i;
    });
    if (const auto* done = std::get_if<Done<int>>(&out)) {
      EXPECT_EQ(done->value, i);
      EXPECT_EQ(s->ran, 1);  // visible to the caller once Done
    }
    sides.push_back(s);
    outcome.push_back(static_cast<int>(out.index()));
  }
  ASSERT_TRUE(drain(queue));
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < kJobs; ++i) {
    ++counts[outcome[i]];
    const bool started = outcome[i] != 1;
    EXPECT_EQ(sides[i]->ran, started ? 1 : 0) << "job " << i;
    EXPECT_EQ(sides[i]->dropped, started ? 0 : 1) << "job " << i;
  }
  // Not an assertion on speed: every kind is reported when it happens.
  RecordProperty("done", counts[0]);
  RecordProperty("notRun", counts[1]);
  RecordProperty("stillRunning", counts[2]);
}

}  // namespace
}  // namespace mox::ClaimedDispatch
