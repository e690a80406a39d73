// A stand-in for a holder's socket, served from a thread of the test process: it listens on
// `<sessions>/<id>.sock`, greets every connection as a holder does (a status frame, then the kept
// output as one 'o' frame when there is any), records every frame it receives, and can send
// output, replies and close connections on the test's word. A {"op":"kill"} runs the test's
// kill action and, unless told to ignore kills, closes that connection. A test that gives it an
// `answer` hears that answer to every JSON request, on the connection that sent it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "rude/frame.h"

namespace ovix::test {

class FakeHolder {
 public:
  struct Options {
    std::string status = R"({"id":"fake","lane":"raw","state":"idle"})";
    std::string kept_output;        // sent as one 'o' frame on accept when not empty
    bool ignore_kill = false;       // keep the connection open after a kill
    std::function<void()> on_kill;  // runs on the server thread
    // The payload of the 'j' frame that answers a JSON object request, or none; runs on the
    // server thread.
    std::function<std::optional<std::string>(const nlohmann::json& request)> answer;
  };

  FakeHolder(const std::string& socket_path, Options options);
  ~FakeHolder();
  FakeHolder(const FakeHolder&) = delete;
  FakeHolder& operator=(const FakeHolder&) = delete;

  // Every frame received so far, from every connection, in arrival order.
  std::vector<Frame> received() const;
  // Waits until `condition` holds for the frames received; false when the deadline passed.
  bool wait_for(const std::function<bool(const std::vector<Frame>&)>& condition) const;
  // Waits until at least `n` connections were accepted.
  bool wait_for_connections(int n) const;
  // Waits until every connection accepted so far has been closed by its client and read to its
  // end: everything a client sent before it went is then in received().
  bool wait_until_all_closed() const;

  // Sends one frame to every open connection.
  void send(std::uint8_t kind, const std::string& payload);
  // Closes every open connection, as a holder does when it shuts down.
  void close_connections();

 private:
  void serve();
  void handle_frames(int fd, const std::vector<Frame>& frames);

  std::string path_;
  Options options_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> clients_;
  std::vector<Frame> received_;
  int accepted_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace ovix::test
