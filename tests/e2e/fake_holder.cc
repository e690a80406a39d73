/*
 * Runs a small socket server on a thread of its own, so that a test can play the holder's side of
 * a connection. That thread accepts clients, reads them and passes the decoded frames to
 * handle_frames, while test threads send, shut down and wait. One mutex guards the client list,
 * the recorded frames, the accept count and the stop flag; a condition variable wakes waiting
 * tests when any frame or connection changes these.
 */
#include "e2e/fake_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/unix_socket.h"
#include "e2e/harness.h"

namespace ovix::test {

FakeHolder::FakeHolder(const std::string& socket_path, Options options)
    : path_(socket_path), options_(std::move(options)) {
  const auto addr = unix_address(path_);
  if (!addr) throw std::runtime_error("socket path too long: " + path_);
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto* address = reinterpret_cast<const sockaddr*>(&*addr);
  if (listen_fd_ < 0 || ::bind(listen_fd_, address, sizeof *addr) != 0 ||
      ::listen(listen_fd_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot listen on " + path_);
  }
  // Started last, since serve() uses the listening socket and the wake pipe at once.
  thread_ = std::thread([this] { serve(); });
}

FakeHolder::~FakeHolder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Makes the poll in serve() return at once rather than at its 100 ms timeout; the next round
  // sees stop_.
  [[maybe_unused]] ssize_t n = ::write(wake_[1], "x", 1);
  thread_.join();
  // The thread has to be joined first, as it polls and reads these descriptors.
  for (int fd : clients_) ::close(fd);
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) ::close(fd);
  ::unlink(path_.c_str());
}

std::vector<Frame> FakeHolder::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// The condition runs with mutex_ held, so it must not call received() or send(), which lock it
// again.
bool FakeHolder::wait_for(const std::function<bool(const std::vector<Frame>&)>& condition) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] { return condition(received_); });
}

bool FakeHolder::wait_for_connections(int n) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kDeadline, [&] { return accepted_ >= n; });
}

bool FakeHolder::wait_until_all_closed() const {
  std::unique_lock lock(mutex_);
  // Without the count, the empty list would pass before the first client had connected.
  return changed_.wait_for(lock, kDeadline, [&] { return accepted_ > 0 && clients_.empty(); });
}

void FakeHolder::send(std::uint8_t kind, const std::string& payload) {
  const std::string frame = encode_frame(kind, payload).value();
  std::lock_guard lock(mutex_);
  for (int fd : clients_) send_all(fd, frame);
}

void FakeHolder::close_connections() {
  // The server thread sees end of file on each and closes it; closing here could pull a
  // descriptor out from under its poll.
  std::lock_guard lock(mutex_);
  for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
}

void FakeHolder::handle_frames(int fd, const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) {
    {
      std::lock_guard lock(mutex_);
      received_.push_back(frame);
    }
    changed_.notify_all();
    const auto request = frame.kind == kFrameJson ? read_json_object(frame.payload) : std::nullopt;
    if (!request) continue;
    if (options_.answer) {
      // Called with no lock held, so the callback may itself use received() or send().
      if (const std::optional<std::string> answer = options_.answer(*request)) {
        std::lock_guard lock(mutex_);  // one writer at a time with send()
        send_all(fd, encode_frame(kFrameJson, *answer).value());
      }
    }
    if (request->value("op", "") != "kill") continue;
    if (options_.on_kill) options_.on_kill();
    // Only shut down here: serve() later reads the end of the stream and drops the descriptor.
    if (!options_.ignore_kill) ::shutdown(fd, SHUT_RDWR);
  }
}

void FakeHolder::serve() {
  std::map<int, FrameDecoder> decoders;
  for (;;) {
    // Rebuilt each round: the wake pipe is 0, the listener 1, and two clients would be 2 and 3. A
    // client accepted in this round is first polled in the next.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[1].revents) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        {
          // The greeting and the joining are one step for send(): a test that has seen the
          // kept output and then sends a frame is sure to reach this connection.
          std::lock_guard lock(mutex_);
          send_all(fd, encode_frame(kFrameJson, options_.status).value());
          if (!options_.kept_output.empty()) {
            send_all(fd, encode_frame(kFrameOutput, options_.kept_output).value());
          }
          clients_.push_back(fd);
          ++accepted_;
        }
        changed_.notify_all();
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      char buf[65536];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        {
          // Removal and close share the lock, so send() cannot write to a closed or reused
          // descriptor. The decoder goes too, or a new connection given the same number would
          // inherit half a frame.
          std::lock_guard lock(mutex_);
          clients_.erase(std::find(clients_.begin(), clients_.end(), fd));
          decoders.erase(fd);
          ::close(fd);
        }
        changed_.notify_all();
        continue;
      }
      const std::string_view bytes(buf, static_cast<std::size_t>(n));
      handle_frames(fd, decoder_push(decoders[fd], bytes));
    }
  }
}

}  // namespace ovix::test
