/*
 * Holds what is needed to question a vendor's tool: converters for loosely typed numbers and
 * times, a one-shot command runner, and a reader for a process that answers line by line.
 * LineReader's thread appends chunks to buf_, splitLines moves finished lines to lines_, and reply
 * takes them from there, sleeping on cond_ until a line answers the id, the deadline passes or the
 * input ends. mutex_ guards that shared state. A pipe wakes the thread when the reader is
 * destroyed.
 */
#include "core/vendors/vendor_usage.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/json_fields.h"
#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/char_class.h"
#include "base/text/zoned_time.h"
#include "core/common/runner.h"

namespace mox::VendorUsage {

Meter expired(const Meter& meter, double now) {
  // A reset time equal to now already counts as passed; a meter without one never expires.
  if (!meter.resetsAt || *meter.resetsAt > now) return meter;
  return Meter{meter.name, 0, std::nullopt, meter.active};
}

std::string staleLabel(double since, double now) {
  double age = now - since;
  if (!(age > 0)) age = 0;  // negative and NaN
  std::string text = "stale \u00B7 ";
  if (age < 3600) {
    // The lower bound of 1 makes any age under a minute, 0 included, read "1m ago".
    const int64_t minutes = ovix::saturating_int(age / 60, 1, INT64_MAX);
    return text + std::to_string(minutes) + "m ago";
  }
  if (age < 86400) return text + std::to_string(ovix::saturating_int(age / 3600, 0, INT64_MAX)) + "h ago";
  return text + std::to_string(ovix::saturating_int(age / 86400, 0, INT64_MAX)) + "d ago";
}

std::optional<double> retryAfter(const std::optional<std::string>& value, double now) {
  if (!value) return std::nullopt;
  const std::string_view text = ovix::text::trim(*value, ovix::text::Trim::white_space);
  if (text.empty()) return std::nullopt;
  if (const std::optional<double> seconds = ovix::text::parse_double(text)) {
    // This test must come before the next line: std::max(0.0, NaN) gives 0.0, which would turn NaN
    // into "retry now". With now at 1000, "30" gives 1030 and "-5" gives 1000.
    if (std::isnan(*seconds)) return std::nullopt;
    return now + std::max(0.0, *seconds);
  }
  // Text that is not a number is read as an HTTP date.
  return ovix::text::parse_time(text, "EEE, dd MMM yyyy HH:mm:ss zzz",
                                *ovix::text::TimeZone::named("GMT"));
}

std::optional<double> num(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    const std::optional<double> read = ovix::text::parse_double(value->get_ref<const std::string&>());
    // Text can parse to infinity or NaN, which is no usable amount.
    if (read && std::isfinite(*read)) return read;
  }
  return std::nullopt;
}

std::optional<double> val(const nlohmann::json* value) {
  if (value != nullptr && value->is_object()) {
    const auto it = value->find("val");
    if (it != value->end()) {
      if (const std::optional<double> inner = num(&*it)) return inner;
    }
  }
  // Also reached by an object without a usable "val", for which num gives nothing. Both {"val":
  // "12.5"} and a bare 12.5 read as 12.5.
  return num(value);
}

Captured runCapturing(const std::string& path, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, double timeout) {
  RunRequest req;
  req.command.argv.reserve(args.size() + 1);
  req.command.argv.push_back(path);
  req.command.argv.insert(req.command.argv.end(), args.begin(), args.end());
  req.command.env = Environment(env.begin(), env.end());
  // A tool that asks for input sees its end at once instead of waiting for an answer.
  req.stdin_mode = Input::null_device;
  req.timeout = timeout;
  RunResult r = run(req);
  // 127 is what a shell reports for a command it cannot find; here it stands for any failure to
  // start.
  if (!r.started) return Captured{127, {}, {}};
  return Captured{r.status(), std::move(r.out), std::move(r.err)};
}

// ---- LineReader ----

LineReader::LineReader(int fd) : fd_(fd) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  // Started last, because readLoop uses the pipe's descriptors without taking the lock.
  thread_ = std::thread([this] { readLoop(); });
}

LineReader::~LineReader() {
  if (wakeWrite_ >= 0) {
    const char byte = 1;
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // The join must come before the closes: a descriptor closed while the thread still polls it
  // could be reused elsewhere, and the thread would read a stranger's data.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void LineReader::readLoop() {
  std::string chunk(std::size_t{1} << 16, '\0');
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, wakeRead_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    ssize_t n = 0;
    // The wake pipe is looked at before the data, so once destruction begins, waiting output is
    // left unread.
    bool stopping = ready < 0 || (wakeRead_ >= 0 && fds[1].revents != 0);
    if (!stopping) {
      // Read without the lock, so reply can work on queued lines meanwhile. A hang-up needs no
      // test of its own: read then returns 0 or an error and the loop ends.
      n = ::read(fd_, chunk.data(), chunk.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping || n <= 0) {
      eof_ = true;
      cond_.notify_all();
      return;
    }
    buf_.append(chunk.data(), static_cast<std::size_t>(n));
    splitLines();
    cond_.notify_all();
  }
}

// Call with mutex_ held. Bytes before scanned_ are known to hold no line feed, so a long line is
// not searched again at each read. With "ab" held, "c\nd" arriving is searched from 2, delivers
// "abc" and leaves "d" with scanned_ at 1.
void LineReader::splitLines() {
  std::size_t start = 0;
  for (;;) {
    const void* nl = std::memchr(buf_.data() + scanned_, '\n', buf_.size() - scanned_);
    if (nl == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
    if (dropping_) {
      dropping_ = false;  // the end of an overlong line: nothing of it is delivered
    } else {
      lines_.emplace_back(buf_, start, end - start);
    }
    start = end + 1;
    scanned_ = start;
  }
  // Only the unfinished line's bytes move, once per read: no quadratic erasing.
  if (start > 0) buf_.erase(0, start);
  scanned_ = buf_.size();
  // Bounds the memory an unfinished line can take. Its text is discarded, and dropping_ makes the
  // loop above swallow the remainder up to the next line feed.
  if (buf_.size() > kMaxOutputLine) {
    dropping_ = true;
    buf_.clear();
    scanned_ = 0;
  }
}

bool LineReader::ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  return eof_;
}

namespace {

enum class Match { other, reply, error };

Match examine(const std::string& line, int64_t id) {
  // A member named "id" is written "id" in quotes, or with its letters escaped as \u; a line
  // with neither cannot be a reply, and is dropped without a parse (a busy server's logs and
  // notifications would otherwise cost a full parse each).
  if (line.find("\"id\"") == std::string::npos && line.find("\\u") == std::string::npos) {
    return Match::other;
  }
  const std::optional<nlohmann::json> doc = ovix::json::parse_object(line);
  if (!doc) return Match::other;
  const std::optional<double> got = ovix::json::number_field(*doc, "id");
  if (!got) return Match::other;
  const double whole = std::trunc(*got);
  // The range is tested before the cast, since converting a double that does not fit is undefined;
  // the negated form also refuses NaN.
  if (!(whole > -9.2e18 && whole < 9.2e18) || static_cast<int64_t>(whole) != id) return Match::other;
  return ovix::json::field(*doc, "error") != nullptr ? Match::error : Match::reply;
}

std::chrono::system_clock::time_point wall_time(double seconds) {
  // Far deadlines are clamped so the conversion cannot overflow.
  const double clamped = std::isnan(seconds) ? 0 : std::clamp(seconds, -1e11, 1e11);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(clamped)));
}

}  // namespace

// Lines examined before the match are discarded, so ask for ids in the order their replies arrive:
// waiting for 2 first loses a reply to 1 that came earlier. An error reply, a timeout and the end
// of input all give nothing; ended() tells whether the input has ended.
std::optional<std::string> LineReader::reply(int64_t id, double by) {
  const auto deadline = wall_time(by);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Lines are parsed outside the lock so the reading thread never waits on a parse.
    while (!lines_.empty()) {
      std::deque<std::string> batch;
      batch.swap(lines_);
      lock.unlock();
      std::optional<Match> found;
      std::string line;
      while (!batch.empty()) {
        line = std::move(batch.front());
        batch.pop_front();
        const Match m = examine(line, id);
        if (m != Match::other) {
          found = m;
          break;
        }
      }
      lock.lock();
      // What was not examined goes back before anything that arrived meanwhile.
      while (!batch.empty()) {
        // Going from back to front keeps the order: with 3 and 4 left over and 5 newly arrived,
        // the queue becomes 4, 5 and then 3, 4, 5.
        lines_.push_front(std::move(batch.back()));
        batch.pop_back();
      }
      if (found) {
        if (*found == Match::error) return std::nullopt;
        return line;
      }
    }
    // Tested only after the queue is empty, so a reply printed just before the process ended is
    // still found.
    if (eof_) return std::nullopt;
    // A timeout counts only if nothing arrived with it; otherwise the loop examines the new lines
    // first.
    if (cond_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty() && !eof_) {
      return std::nullopt;
    }
  }
}

}  // namespace mox::VendorUsage
