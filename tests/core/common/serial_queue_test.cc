#include "core/common/serial_queue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
        queue.async([&, value = t * kEach + i] {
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

TEST(SerialQueue, KnowsItsOwnThread) {
  SerialQueue queue("mox.test.current");
  EXPECT_EQ(queue.label(), "mox.test.current");
  EXPECT_FALSE(queue.isCurrent());
  auto inside = std::make_shared<std::atomic<bool>>(false);
  queue.async([&queue, inside] { *inside = queue.isCurrent(); });
  queue.async({});  // an empty function is ignored
  ASSERT_TRUE(drain(queue));
  EXPECT_TRUE(*inside);
}

TEST(SerialQueue, DestructionLetsEveryItemRun) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto blocker = std::make_shared<Gate>();
  {
    SerialQueue queue;
    queue.async([blocker] { blocker->wait(); });
    for (int i = 0; i < 10; ++i) {
      // Items handed in while the queue is going down still run, their own included.
      queue.async([ran, &queue] {
        ++*ran;
        queue.async([ran] { ++*ran; });
      });
    }
    blocker->open();
  }  // waits for the thread
  EXPECT_EQ(*ran, 20);
}

TEST(SerialQueue, AnItemMayLetGoOfItsOwnQueue) {
  auto queue = std::make_shared<SerialQueue>("mox.test.self");
  auto after = std::make_shared<Gate>();
  auto released = std::make_shared<Gate>();
  SerialQueue* raw = queue.get();
  raw->async([queue = std::move(queue), released]() mutable {
    released->wait();
    queue.reset();  // the last owner goes on the queue's own thread
  });
  raw->async([after] { after->open(); });
  released->open();
  // The queue did not wait for itself: the next item still ran, on the thread that ended after.
  EXPECT_TRUE(after->wait());
}

}  // namespace
}  // namespace mox
