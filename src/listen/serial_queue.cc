#include "listen/serial_queue.h"

#include <future>
#include <memory>

#include <pthread.h>

#include <asio/post.hpp>

namespace mox {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), work_(asio::make_work_guard(context_)) {
  thread_ = std::thread([this] {
    // Thread names are cut to 15 bytes by the system.
    ::pthread_setname_np(::pthread_self(), label_.substr(0, 15).c_str());
    context_.run();
  });
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::post(std::function<void()> fn) { asio::post(context_, std::move(fn)); }

void SerialQueue::sync(const std::function<void()>& fn) {
  if (onQueue()) {
    fn();
    return;
  }
  if (context_.stopped()) return;
  // A handler that is dropped unrun (the queue stopped meanwhile) breaks the promise, which
  // also ends the wait.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  asio::post(context_, [&fn, done] {
    fn();
    done->set_value();
  });
  finished.wait();
}

bool SerialQueue::onQueue() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::stop() {
  work_.reset();
  context_.stop();
  if (!thread_.joinable()) return;
  // The queue's own thread cannot wait for itself: it ends when its handler returns.
  if (onQueue()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace mox
