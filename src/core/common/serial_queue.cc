#include "core/common/serial_queue.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <pthread.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace mox {

struct SerialQueue::State {
  asio::io_context context;
  // Keeps run() going while nothing is queued; let go by stop().
  asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};

  // Told when a sync's function has run or the thread has ended, whichever a waiter needs.
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;  // guarded by lock: run() has returned, nothing will run any more
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, name = label_.substr(0, 15)] {
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
    state->context.run();
    {
      std::lock_guard held(state->lock);
      state->ended = true;
    }
    state->changed.notify_all();
    // What is still queued goes with the context, on this thread when it holds the last share.
  });
  id_ = thread_.get_id();
}

SerialQueue::~SerialQueue() { stop(); }

asio::io_context& SerialQueue::context() { return state_->context; }

void SerialQueue::post(std::function<void()> fn) {
  if (!fn) return;
  asio::post(state_->context, std::move(fn));
}

void SerialQueue::sync(const std::function<void()>& fn) {
  if (onQueue()) {
    fn();
    return;
  }
  // The item refers to `fn` on this stack: this call returns only once the item has run, or
  // once the thread has ended, after which the item can never run.
  auto ran = std::make_shared<bool>(false);  // guarded by state_->lock
  State& state = *state_;
  asio::post(state.context, [&fn, &state, ran] {
    fn();
    {
      std::lock_guard held(state.lock);
      *ran = true;
    }
    state.changed.notify_all();
  });
  std::unique_lock held(state.lock);
  state.changed.wait(held, [&] { return *ran || state.ended; });
}

bool SerialQueue::onQueue() const { return std::this_thread::get_id() == id_; }

void SerialQueue::stop() {
  state_->work.reset();
  state_->context.stop();
  if (!thread_.joinable()) return;
  if (onQueue()) {
    thread_.detach();  // it ends once the current item returns; it holds its own share of state_
  } else {
    thread_.join();
  }
}

}  // namespace mox
