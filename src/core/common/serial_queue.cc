#include "core/common/serial_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <pthread.h>

namespace mox {

struct SerialQueue::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> items;  // guarded by lock
  bool stopping = false;                    // guarded by lock: no owner is left

  // The thread's whole life: run items until the owner has gone and nothing is left.
  void loop() {
    std::unique_lock held(lock);
    for (;;) {
      wake.wait(held, [this] { return stopping || !items.empty(); });
      if (items.empty()) return;  // stopping, and everything handed in has run
      std::function<void()> item = std::move(items.front());
      items.pop_front();
      held.unlock();
      item();
      item = nullptr;  // what the item captured goes now, still outside the lock
      held.lock();
    }
  }
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_] { state->loop(); });
  id_ = thread_.get_id();
  // Linux keeps at most 15 bytes of a thread's name; a longer label is cut, never refused.
  const std::string name = label_.substr(0, 15);
  (void)::pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard held(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  if (std::this_thread::get_id() == id_) {
    thread_.detach();  // an item let go of its own queue: the thread ends by itself
  } else {
    thread_.join();
  }
}

void SerialQueue::async(std::function<void()> work) {
  if (!work) return;
  {
    std::lock_guard held(state_->lock);
    state_->items.push_back(std::move(work));
  }
  state_->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == id_; }

}  // namespace mox
