// A serial queue: one thread of its own that runs the work handed to it one item at a time, in
// the order the items were handed in. It is the library's stand-in for a serial dispatch queue:
// code that must not run two things at once (a log writer, a connection's state, a claimed job)
// hands its work here instead of taking a lock around it.
//
//   SerialQueue queue("mox.example");
//   queue.async([] { ... });            // returns at once; the work runs later, on the queue
//
// Guarantees:
//   - Items run one after another, never two at once, each on the queue's thread, in the order
//     in which `async` calls returned (calls from several threads are ordered by the queue's
//     lock). Everything an item did is visible to the next one.
//   - An item is destroyed (with whatever it captured) on the queue's thread right after it ran,
//     before the next item starts.
//   - The destructor lets the queue finish: every item handed in before it, and every item those
//     items hand in meanwhile, still runs; then the thread ends. A destructor called on another
//     thread waits for that; one called by an item on the queue itself (the last owner let go
//     there) cannot wait for itself, so the thread finishes the items on its own and ends.
//
// A work item must not throw: an exception that leaves an item ends the process, as it would
// on any thread. `async` may be called from any thread, the queue's own included (the item then
// runs after the current one). Nothing here blocks on work but the destructor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace mox {

class SerialQueue {
 public:
  // Starts the queue's thread. `label` names the thread for debuggers (its first 15 bytes) and is
  // returned by label().
  explicit SerialQueue(std::string label = "mox.serial");
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Hands `work` to the queue and returns without waiting for it. An empty function is ignored.
  void async(std::function<void()> work);

  // Whether the calling thread is this queue's thread (the caller is inside one of its items).
  bool isCurrent() const;

  const std::string& label() const { return label_; }

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
  std::thread thread_;
  std::thread::id id_;
};

}  // namespace mox
