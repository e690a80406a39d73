// What the holder's end-to-end tests share: a holder started in its own sandbox, connections to
// its socket that send frames and read them back with deadlines, and the session's files.
//
// Every test connects at once as the first viewer and sends a size, which ends the holder's
// first-viewer wait: only the test of that wait waits it out.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "rude/frame.h"

namespace ovix::test {

// One connection to a holder's socket.
class Conn {
 public:
  // Connects to `socket_path`; an unconnected Conn (fd -1) when that fails.
  explicit Conn(const std::string& socket_path, int receive_buffer = 0);
  Conn(Conn&& other) noexcept;
  Conn& operator=(Conn&&) = delete;
  ~Conn();

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool send_raw(std::string_view bytes);
  bool send_json(const nlohmann::json& value);
  bool send_input(std::string_view bytes);
  bool hello(const std::string& role, std::optional<std::string> actor = std::nullopt,
             bool read_only = false);
  bool resize(long long cols, long long rows);
  void close();

  // The next frame, or nothing when none arrives before the deadline or the holder closed the
  // connection (closed() then says so).
  std::optional<Frame> next(std::chrono::milliseconds deadline = kDeadline);
  // Reads frames until one satisfies `match`; that frame, or nothing at the deadline or close.
  std::optional<Frame> until(const std::function<bool(const Frame&)>& match,
                             std::chrono::milliseconds deadline = kDeadline);
  // Reads until the output ('o' payloads) seen on this connection holds `text`.
  bool until_output(const std::string& text, std::chrono::milliseconds deadline = kDeadline);
  // Reads until a 'j' frame whose object satisfies `match`.
  std::optional<nlohmann::json> until_json(const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds deadline = kDeadline);
  // Reads (and drops) frames until the holder closes the connection; false at the deadline.
  bool until_closed(std::chrono::milliseconds deadline = kDeadline);

  bool closed() const { return closed_; }
  // Every 'o' payload read so far, joined, and every frame read so far.
  const std::string& output() const { return output_; }
  const std::vector<Frame>& seen() const { return seen_; }

 private:
  bool fill(Clock::time_point until);

  int fd_ = -1;
  FrameDecoder decoder_;
  std::vector<Frame> ready_;
  std::vector<Frame> seen_;
  std::string output_;
  bool closed_ = false;
};

// A holder of a terminal session in its own sandbox.
class Holder {
 public:
  using EnvList = std::vector<std::pair<std::string, std::string>>;

  // `command` comes after "--", `flags` before it (besides --id); `env` is added to the sandbox's.
  Holder(Sandbox& sandbox, std::vector<std::string> command, std::vector<std::string> flags = {},
         EnvList env = {}, std::string id = "ab12");
  ~Holder();

  // The command follows the flags with no "--" between them, as a person may type it.
  void without_double_dash() { double_dash_ = false; }

  // Starts the holder and waits for its socket. False when it did not appear.
  bool start();
  // Starts it and connects the first viewer, which says `role` in a hello (none: no hello) and
  // sends a size, so the program starts at once. The first viewer is returned connected.
  Conn start_with_viewer(std::optional<std::string> role = std::nullopt, long long cols = 100,
                         long long rows = 30);

  std::string socket_path() const;
  std::string record_path() const;
  std::string log_path() const;
  std::string marks_dir() const;
  std::string stderr_text() const;

  // The record, when it can be read and parsed.
  std::optional<nlohmann::json> record() const;
  // Waits until the record satisfies `match`.
  std::optional<nlohmann::json> until_record(const std::function<bool(const nlohmann::json&)>& match,
                                             std::chrono::milliseconds deadline = kDeadline) const;
  // The session log's lines without their time stamps.
  std::vector<std::string> log_lines() const;
  // Waits until the session log holds `line` (whole, without its stamp).
  bool until_log(const std::string& line, std::chrono::milliseconds deadline = kDeadline) const;
  // Waits until the session log holds the holder's start line, which comes after its first
  // record: a test that looks at the log after seeing the record waits for this first.
  bool until_started(std::chrono::milliseconds deadline = kDeadline) const;

  // Waits for the holder process to end; its exit status, or nothing at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds deadline = kDeadline);
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  Conn connect(int receive_buffer = 0) const { return Conn(socket_path(), receive_buffer); }

 private:
  Sandbox& sandbox_;
  std::vector<std::string> command_;
  std::vector<std::string> flags_;
  EnvList env_;
  std::string id_;
  bool double_dash_ = true;
  std::optional<Process> process_;
};

// The session log's line texts from a log file's content.
std::vector<std::string> log_texts(const std::string& content);

// Whether `lines` holds `line` whole.
bool has_line(const std::vector<std::string>& lines, const std::string& line);

// A status frame's object: no "op", and the session's state.
bool is_status(const nlohmann::json& value);

}  // namespace ovix::test
