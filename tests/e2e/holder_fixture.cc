/*
 * Drives one holder process and its socket from a test, with deadlines on the waits. Starting a
 * holder spawns the program and polls for its socket file; each connection then reads that socket
 * through one routine, which decodes bytes into frames, adds output payloads to a running text and
 * queues the frames for the waiting methods. Those methods consume the queue, so a frame skipped
 * by one wait is not offered to the next, though it stays in the full history. The record and log
 * are checked separately, by reading their files again on each poll.
 */
#include "e2e/holder_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <sstream>

#include "base/unix_socket.h"

namespace ovix::test {

Conn::Conn(const std::string& socket_path, int receive_buffer) {
  fd_ = connect_unix(socket_path);
  if (fd_ >= 0 && receive_buffer > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
}

// The source is left with fd -1, so its destructor does not close the descriptor that now belongs
// to the new object.
Conn::Conn(Conn&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      decoder_(std::move(other.decoder_)),
      ready_(std::move(other.ready_)),
      seen_(std::move(other.seen_)),
      output_(std::move(other.output_)),
      closed_(other.closed_) {}

Conn::~Conn() { close(); }

// Can be called repeatedly, and the destructor relies on that. It leaves closed_ alone, which
// records only an end met while reading.
void Conn::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Conn::send_raw(std::string_view bytes) { return fd_ >= 0 && send_all(fd_, bytes); }

bool Conn::send_json(const nlohmann::json& value) { return send_raw(json_frame(value)); }

bool Conn::send_input(std::string_view bytes) {
  return send_raw(encode_frame(kFrameInput, bytes).value());
}

bool Conn::hello(const std::string& role, std::optional<std::string> actor, bool read_only) {
  nlohmann::json hello = {{"op", "hello"}, {"role", role}};
  if (actor) hello["actor"] = *actor;
  if (read_only) hello["mode"] = "read_only";
  return send_json(hello);
}

bool Conn::resize(long long cols, long long rows) {
  return send_json({{"op", "resize"}, {"cols", cols}, {"rows", rows}});
}

// True means at least one whole frame is queued. False means the time ran out, polling failed or
// the connection ended, and only the last of these sets closed_.
bool Conn::fill(Clock::time_point until) {
  if (fd_ < 0 || closed_) return false;
  for (;;) {
    // The cast drops fractions toward zero, so a deadline 0.3 ms past still counts as 0 and gets
    // one poll that does not block. Computing it on each pass keeps interrupted calls and partial
    // frames from extending the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    for (Frame& frame : decoder_push(decoder_, std::string_view(buffer, static_cast<std::size_t>(n)))) {
      if (frame.kind == kFrameOutput) output_ += frame.payload;
      // The history takes its copy first, because the next line moves the payload away.
      seen_.push_back(frame);
      ready_.push_back(std::move(frame));
    }
    // A read may end inside a frame; the decoder keeps that part and the loop reads on.
    if (!ready_.empty()) return true;
  }
}

std::optional<Frame> Conn::next(std::chrono::milliseconds deadline) {
  // Queued frames are handed out first, so those that arrived before a close can still be read
  // after it.
  if (ready_.empty() && !fill(Clock::now() + deadline)) return std::nullopt;
  Frame frame = std::move(ready_.front());
  ready_.erase(ready_.begin());
  return frame;
}

std::optional<Frame> Conn::until(const std::function<bool(const Frame&)>& match,
                                 std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    while (!ready_.empty()) {
      Frame frame = std::move(ready_.front());
      ready_.erase(ready_.begin());
      if (match(frame)) return frame;
    }
    if (!fill(end)) return std::nullopt;
  }
}

bool Conn::until_output(const std::string& text, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // Each read looks only at what it added (and the few bytes before, where the text may begin):
  // searching the whole output again after every read is quadratic, and a test that waits behind
  // megabytes of output then outlasts its deadline on a busy machine.
  std::size_t from = 0;
  while (output_.find(text, from) == std::string::npos) {
    // With 100 bytes read and a 5-byte text, the next search starts at 96: the last 4 bytes could
    // still be the beginning of a match. This must be computed before fill adds more.
    from = output_.size() >= text.size() ? output_.size() - text.size() + 1 : 0;
    // Waiting for output discards queued frames, except those from the last read, which remain for
    // a later call.
    ready_.clear();
    if (!fill(end)) return false;
  }
  return true;
}

std::optional<nlohmann::json> Conn::until_json(const std::function<bool(const nlohmann::json&)>& match,
                                               std::chrono::milliseconds deadline) {
  std::optional<nlohmann::json> found;
  until(
      [&](const Frame& frame) {
        if (frame.kind != kFrameJson) return false;
        // With exceptions off, malformed JSON comes back as a discarded value and is skipped like
        // a frame that does not match.
        auto value = nlohmann::json::parse(frame.payload, nullptr, false);
        if (value.is_discarded() || !match(value)) return false;
        found = std::move(value);
        return true;
      },
      deadline);
  return found;
}

bool Conn::until_closed(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!closed_) {
    ready_.clear();
    // fill also fails on a close, and can give up a fraction of a millisecond early because of its
    // rounding, so the flag and the clock are both checked before reporting a timeout.
    if (!fill(end) && !closed_ && Clock::now() >= end) return false;
  }
  return true;
}

std::vector<std::string> log_texts(const std::string& content) {
  std::vector<std::string> lines;
  std::istringstream in(content);
  // The stamp takes the first 13 characters: a 20-character line leaves 7. Lines of 13 or fewer
  // are kept whole.
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 13 ? line.substr(13) : line);
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool is_status(const nlohmann::json& value) {
  return value.is_object() && !value.contains("op") && value.contains("state");
}

Holder::Holder(Sandbox& sandbox, std::vector<std::string> command, std::vector<std::string> flags,
               EnvList env, std::string id)
    : sandbox_(sandbox),
      command_(std::move(command)),
      flags_(std::move(flags)),
      env_(std::move(env)),
      id_(std::move(id)) {}

Holder::~Holder() {
  // A holder that is still running is killed; its session's program, which detached with it,
  // is found through the record and killed too, so the test leaves nothing behind.
  if (process_ && !process_->wait(std::chrono::milliseconds(0))) {
    if (auto rec = record(); rec && rec->contains("pid") && (*rec)["pid"].is_number_integer()) {
      const auto child = (*rec)["pid"].get<pid_t>();
      // The negative pid below addresses a process group. A 0 would signal the test's own group
      // and a 1 would become -1, which means every process it may signal.
      if (child > 1) {
        ::kill(-child, SIGKILL);
        kill_and_reap(child);
      }
    }
    process_->kill_and_reap();
  }
  reap_exited();
}

bool Holder::start() {
  Process::Options p;
  p.args = {"--id", id_};
  p.args.insert(p.args.end(), flags_.begin(), flags_.end());
  if (double_dash_) p.args.push_back("--");
  p.args.insert(p.args.end(), command_.begin(), command_.end());
  p.env = sandbox_.env;
  p.env.set("SHELL", "/bin/sh");
  for (const auto& [name, value] : env_) p.env.set(name, value);
  p.stderr_path = sandbox_.path(id_ + ".err");
  p.cwd = sandbox_.home;
  process_.emplace(Process::start(hold_program(), p));
  // An early exit also ends the wait, so a failed start need not use up the deadline; the socket
  // is then checked again to tell the two outcomes apart.
  return wait_until([&] {
    return ::access(socket_path().c_str(), F_OK) == 0 || process_->wait(std::chrono::milliseconds(0));
  }) && ::access(socket_path().c_str(), F_OK) == 0;
}

Conn Holder::start_with_viewer(std::optional<std::string> role, long long cols, long long rows) {
  if (!start()) return Conn("");
  Conn conn = connect();
  // The role goes before the size, since the size is what lets the program start.
  if (role) conn.hello(*role);
  conn.resize(cols, rows);
  return conn;
}

std::string Holder::socket_path() const { return sandbox_.sessions + "/" + id_ + ".sock"; }
std::string Holder::record_path() const { return sandbox_.sessions + "/" + id_ + ".json"; }
std::string Holder::log_path() const { return sandbox_.sessions + "/" + id_ + ".signals.log"; }
std::string Holder::marks_dir() const { return sandbox_.sessions + "/" + id_ + ".marks"; }
std::string Holder::stderr_text() const {
  return read_file(sandbox_.path(id_ + ".err")).value_or("");
}

// A missing file and one that does not parse both give nothing, so callers that poll simply try
// again.
std::optional<nlohmann::json> Holder::record() const {
  const auto text = read_file(record_path());
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> Holder::until_record(const std::function<bool(const nlohmann::json&)>& match,
                                                   std::chrono::milliseconds deadline) const {
  std::optional<nlohmann::json> found;
  wait_until(
      [&] {
        found = record();
        return found && match(*found);
      },
      deadline);
  // After a timeout found may hold the last record read, which did not match. The predicate runs
  // again on the same record, so it should have no side effects.
  if (found && !match(*found)) return std::nullopt;
  return found;
}

std::vector<std::string> Holder::log_lines() const {
  return log_texts(read_file(log_path()).value_or(""));
}

bool Holder::until_started(std::chrono::milliseconds deadline) const {
  return wait_until(
      [&] {
        const auto lines = log_lines();
        return !lines.empty() && lines.front().starts_with("start ");
      },
      deadline);
}

bool Holder::until_log(const std::string& line, std::chrono::milliseconds deadline) const {
  return wait_until(
      [&] {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      deadline);
}

// Gives the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A holder that was never
// started gives nothing, just as a timeout does.
std::optional<int> Holder::wait_exit(std::chrono::milliseconds deadline) {
  if (!process_) return std::nullopt;
  return process_->wait(deadline);
}

}  // namespace ovix::test
