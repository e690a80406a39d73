// A serial queue of the daemon: one thread running one Asio io_context, on which everything
// posted runs in order, one thing at a time. The daemon has one per queue of its design ("main",
// "mox.remote", "mox.listen.log"); sockets and timers that belong to a queue are made on its
// context(), so their handlers run there too.
//
// post() and sync() may be called from any thread. The queue runs until it is destroyed (or
// stop()ped); what is still queued then is dropped. A queue is never destroyed from its own
// thread: the daemon's queues live as long as the process.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace mox {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }
  asio::io_context& context() { return context_; }

  // Runs `fn` on the queue later; returns at once.
  void post(std::function<void()> fn);

  // Runs `fn` on the queue and waits for it. Called on the queue itself, it runs `fn` at once
  // (waiting for itself would never end). Nothing runs after stop().
  void sync(const std::function<void()>& fn);

  // Whether the caller runs on this queue's thread.
  bool onQueue() const;

  // Stops the thread after the handler running now and waits for it. Idempotent.
  void stop();

 private:
  std::string label_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace mox
