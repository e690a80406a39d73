// What the vendor usage readers share: the meter (one usage window of a vendor plan), the rule
// that clears a meter whose window has reset, two small texts and times for the callers that
// fetch usage, the one-shot runner of a vendor command line, and the line reader that waits for
// a JSON-RPC reply on a long-running child's standard output.
//
// Points in time are seconds since the epoch. Apart from `runCapturing` and `LineReader`,
// everything here is pure and may run on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::VendorUsage {

// One named usage window.
struct Meter {
  // The window's display name in upper case ("5H", "WEEK", "MONTH $", or "5H · CLAUDE").
  std::string name;
  // Share of the window used, in percent; 100 means exhausted. Readers clamp; the record does not.
  double percent = 0;
  // When the window resets; nothing when the vendor gives no time.
  std::optional<double> resetsAt;
  // The window that currently binds (the one to show first).
  bool active = false;
  bool operator==(const Meter&) const = default;
};

// The meter unchanged while its window has not reset (no reset time, or one after `now`);
// otherwise the same name and flag at 0 % with no reset time.
Meter expired(const Meter& meter, double now);

// "stale · " and the reading's age: whole minutes (at least 1) and "m ago" below an hour, whole
// hours and "h ago" below a day, else whole days and "d ago". A negative or NaN age counts as 0.
std::string staleLabel(double since, double now);

// When a throttled fetch may be tried again, from an HTTP Retry-After value: a number of seconds
// (the whole text, blanks around it trimmed; negative counts as 0) from `now`, or an IMF-fixdate
// ("Sun, 06 Nov 1994 08:49:37 GMT"). Nothing for an absent, blank or unreadable value.
std::optional<double> retryAfter(const std::optional<std::string>& value, double now);

// A number as the vendor readers read one: a JSON number, a boolean as 1 or 0, or a text whose
// whole text is a finite floating-point number. Nothing for anything else (null included).
std::optional<double> num(const nlohmann::json* value);
// A quantity written bare or wrapped as an object with a member "val": `num` of "val" when the
// value is an object and that gives a number, else `num` of the value itself.
std::optional<double> val(const nlohmann::json* value);

// What one vendor command run gave.
struct Captured {
  // The exit status; the signal number when a signal ended it (so 15 for a child ended at its
  // time-out); 127 when the program could not be started.
  int32_t code = 0;
  std::string out;
  std::string err;
  bool operator==(const Captured&) const = default;
};

// Runs the program at `path` (not looked up on a search path) with exactly `args` and exactly
// `env` (nothing inherited), standard input the null device, both output streams drained at once.
// At `timeout` seconds the child's group is asked to terminate, and killed a second later if it
// is still there, so the call is bounded even by a child that ignores the request or a
// descendant that holds its pipes. Each stream is kept up to the runner's cap (the rest is read
// and dropped). Blocks the caller for the whole run.
Captured runCapturing(const std::string& path, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, double timeout);

// Reads a child's standard output on a thread of its own, splits it into lines as bytes arrive
// and lets callers wait, up to a deadline, for the JSON-RPC reply with a given id.
//
// A line is the bytes before a line feed, without it (a carriage return before it stays); an
// empty line is a line; bytes after the last line feed are never a line. A line longer than the
// runner's line cap is dropped whole. The reader owns the descriptor it is given and closes it.
// Its thread ends at the end of the stream or when the reader is destroyed, whichever comes
// first: destroying it stops and joins the thread, so no thread outlives the reader.
class LineReader {
 public:
  // Takes over `fd` (the read end of a child's standard-output pipe) and starts reading.
  explicit LineReader(int fd);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Consumes lines, oldest first, until one is a JSON object whose numeric "id", truncated to an
  // integer, equals `id`; lines before it (not JSON, notifications, other ids) are dropped. That
  // line's bytes, or nothing when it carries an "error" member. Nothing as well when the stream
  // ends without it (at once, without waiting) or when the deadline `by` (seconds since the
  // epoch) passes first.
  std::optional<std::string> reply(int64_t id, double by);

  // Whether the stream has ended (the thread has stopped reading).
  bool ended();

 private:
  void readLoop();
  // Moves each complete line out of `buf_` into `lines_`; under the lock.
  void splitLines();

  int fd_ = -1;
  int wakeRead_ = -1;  // a pipe that tells the thread to stop
  int wakeWrite_ = -1;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::string buf_;             // bytes of the line being received
  std::size_t scanned_ = 0;     // how much of `buf_` is known to hold no line feed
  bool dropping_ = false;       // the line being received is past the cap and is dropped
  std::deque<std::string> lines_;
  bool eof_ = false;
  std::thread thread_;
};

}  // namespace mox::VendorUsage
