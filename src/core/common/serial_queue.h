// A serial queue: one thread of its own running one Asio io_context, on which everything posted
// runs in order, one item at a time. It is the one serial queue of the daemon and the library:
// the daemon has one per queue of its design ("main", "mox.remote", "mox.listen.log") and makes
// the sockets and timers that belong to a queue on its context(), so their handlers run there
// too; library code that must not run two things at once (a claimed job, a log writer) posts its
// work to a queue its caller names instead of taking a lock around it.
//
//   SerialQueue queue("mox.example");
//   queue.post([] { ... });   // returns at once; the work runs later, on the queue's thread
//   queue.sync([] { ... });   // runs it there and waits for it
//
// Guarantees:
//   - Items run one after another, never two at once, each on the queue's thread, in the order
//     in which the calls of post() returned (calls from several threads are ordered by the
//     context's own lock). Everything an item did is visible to the next one.
//   - post() and sync() may be called from any thread, the queue's own included: a post from an
//     item runs after that item; a sync from an item runs its function at once (waiting for
//     itself would never end).
//   - stop() (and the destructor, which stops) ends the thread after the item running now: what
//     is still queued then never runs, and is destroyed, with what it captured, when the queue
//     goes. A sync() that is waiting when the queue stops returns without having run its
//     function. Called from another thread, stop() waits for the thread to end; called from an
//     item on the queue itself it cannot wait for itself, so the thread ends by itself once the
//     item returns, and the queue may even be destroyed there (its last owner let go inside an
//     item): the thread keeps what it needs alive until it has ended.
//
// An item must not throw: an exception that leaves an item ends the process, as on any thread.
// stop() and the destructor are called by the queue's owner, one thread at a time.
//
// Only this file's source includes Asio's context; code that makes sockets or timers on
// context() includes the Asio headers it uses itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace asio {
class io_context;
}

namespace mox {

class SerialQueue {
 public:
  // Starts the queue's thread. `label` names the thread for debuggers (its first 15 bytes, all
  // Linux keeps) and is returned by label().
  explicit SerialQueue(std::string label = "mox.serial");
  ~SerialQueue();  // stop()

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // The context whose handlers run on this queue, for sockets and timers of its own.
  asio::io_context& context();

  // Hands `fn` to the queue and returns without waiting for it. An empty function is ignored.
  void post(std::function<void()> fn);

  // Runs `fn` on the queue and waits until it has run, or until the queue stopped without
  // running it. Nothing runs after stop(): a sync then returns at once.
  void sync(const std::function<void()>& fn);

  // Whether the calling thread is this queue's thread (the caller is inside one of its items).
  bool onQueue() const;

  // Ends the thread after the item running now, as described above. Idempotent.
  void stop();

 private:
  struct State;
  std::string label_;
  std::shared_ptr<State> state_;  // shared with the thread, which may outlive this object
  std::thread thread_;
  std::thread::id id_;  // the thread's id, kept: a joined or detached std::thread forgets it
};

}  // namespace mox
