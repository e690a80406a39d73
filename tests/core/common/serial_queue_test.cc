#include "core/common/serial_queue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "gate.h"

namespace mox {
namespace {

using ovix::test::drain;
using ovix::test::Gate;

TEST(SerialQueue, RunsItemsOneAtATimeInTheOrderHandedIn) {
  SerialQueue queue("mox.test");
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<int> seen;  // touched only by items, which never overlap
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.post([&, value = t * kEach + i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen.push_back(value);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& s : submitters) s.join();
  ASSERT_TRUE(drain(queue));
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), std::size_t{kThreads * kEach});
  // Each submitter's items ran in its own order.
  std::vector<int> last(kThreads, -1);
  for (int value : seen) {
    const int t = value / kEach;
    EXPECT_GT(value, last[t]);
    last[t] = value;
  }
}

TEST(SerialQueue, SyncWaitsAndRunsAtOnceFromTheQueueItself) {
  SerialQueue queue("mox.test.sync");
  EXPECT_EQ(queue.label(), "mox.test.sync");
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) queue.post([&seen, i] { seen.push_back(i); });
  queue.post({});  // an empty function is ignored
  bool inside = false;
  bool nested = false;
  queue.sync([&] {
    inside = queue.onQueue();
    queue.sync([&nested] { nested = true; });  // would wait for itself if it were posted
  });
  EXPECT_TRUE(inside);
  EXPECT_TRUE(nested);
  EXPECT_FALSE(queue.onQueue());
  ASSERT_EQ(seen.size(), 100u);  // everything posted before the sync ran before it
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(SerialQueue, TimersOnItsContextFireOnTheQueue) {
  SerialQueue queue("mox.test.timer");
  auto fired = std::make_shared<Gate>();
  auto onQueue = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(queue.context(), std::chrono::milliseconds(1));
  timer.async_wait([&queue, fired, onQueue](const std::error_code&) {
    *onQueue = queue.onQueue();
    fired->open();
  });
  ASSERT_TRUE(fired->wait());
  EXPECT_TRUE(*onQueue);
  queue.stop();  // the timer goes first (declared last), with no thread left to run it
}

// Whether `condition` came true within a generous deadline, looked at every millisecond.
template <typename Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + ovix::test::kGenerous;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A share of something whose last share opens `gone`: items that capture it show, when the gate
// opens, that every one of them has been destroyed.
std::shared_ptr<void> tokenOpening(const std::shared_ptr<Gate>& gone) {
  return std::shared_ptr<void>(nullptr, [gone](void*) { gone->open(); });
}

TEST(SerialQueue, NothingRunsAfterStop) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto gone = std::make_shared<Gate>();
  auto blocker = std::make_shared<Gate>();
  auto started = std::make_shared<Gate>();
  {
    SerialQueue queue("mox.test.stop");
    queue.post([blocker, started] {
      started->open();
      EXPECT_TRUE(blocker->wait());
    });
    ASSERT_TRUE(started->wait());
    std::shared_ptr<void> late;  // a share for an item posted after the stop
    {
      auto token = tokenOpening(gone);
      for (int i = 0; i < 10; ++i) queue.post([ran, token] { ++*ran; });
      late = token;
    }
    // A sync made on another thread while the queue stops returns without running.
    auto syncRan = std::make_shared<std::atomic<bool>>(false);
    std::thread waiter([&queue, syncRan] { queue.sync([syncRan] { *syncRan = true; }); });
    std::thread stopper([&queue] { queue.stop(); });  // waits for the blocked item
    // The blocked item may end only once the stop has begun.
    EXPECT_TRUE(eventually([&queue] { return queue.context().stopped(); }));
    blocker->open();
    stopper.join();
    waiter.join();
    EXPECT_FALSE(*syncRan);
    queue.sync([syncRan] { *syncRan = true; });  // after a stop: returns at once, runs nothing
    EXPECT_FALSE(*syncRan);
    queue.post([ran, late = std::move(late)] { ++*ran; });
    queue.stop();  // idempotent
    EXPECT_FALSE(gone->isOpen());  // the unrun items are kept until the queue goes
  }
  EXPECT_EQ(*ran, 0);
  EXPECT_TRUE(gone->isOpen());  // and went with it
}

TEST(SerialQueue, AnItemMayLetGoOfItsOwnQueue) {
  auto queue = std::make_shared<SerialQueue>("mox.test.self");
  auto released = std::make_shared<Gate>();
  auto gone = std::make_shared<Gate>();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  SerialQueue* raw = queue.get();
  raw->post([queue = std::move(queue), released]() mutable {
    EXPECT_TRUE(released->wait());
    queue.reset();  // the last owner goes on the queue's own thread: it cannot wait for itself
  });
  raw->post([ran, token = tokenOpening(gone)] { *ran = true; });
  released->open();
  // The thread ended by itself and took the item still queued with it, unrun.
  EXPECT_TRUE(gone->wait());
  EXPECT_FALSE(*ran);
}

}  // namespace
}  // namespace mox
