// Waiting on conditions between threads in tests: a gate that one thread opens and others wait
// for, with a generous deadline so that a slow machine only makes a test slower, never wrong.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ovix::test {

inline constexpr std::chrono::seconds kGenerous{30};

class Gate {
 public:
  void open() {
    {
      std::lock_guard held(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }

  // True once the gate is open; false when `limit` passed first.
  bool wait(std::chrono::steady_clock::duration limit = kGenerous) {
    std::unique_lock held(lock_);
    return changed_.wait_for(held, limit, [this] { return open_; });
  }

  bool isOpen() {
    std::lock_guard held(lock_);
    return open_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits until every item handed to `queue` before this call has run: true when it did within the
// deadline. The gate is shared, so an item that runs after a failed wait touches nothing gone.
template <typename Queue>
bool drain(Queue& queue) {
  auto done = std::make_shared<Gate>();
  queue.post([done] { done->open(); });
  return done->wait();
}

}  // namespace ovix::test
