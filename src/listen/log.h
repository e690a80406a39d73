// The daemon's log for its operator: `~/Library/Logs/Mox/listener.log`, one line per event,
//   <yyyy-MM-dd HH:mm:ss local time> <level> <message>\n
// with the level "I" (information) or "W" (warning). A file larger than 1 MiB is moved to
// `listener.log.1` (one older generation, the previous one removed) before the next line.
//
// Writing never blocks the caller: write() queues the line for the log's own serial queue
// ("mox.listen.log"), which opens the file, appends and closes it for every line, so a file moved
// or removed from outside is picked up at the next line. The daemon never stops because of its
// log, and no line is lost in silence: a folder of ours that others could write to is tightened
// to 0700 (and a line says so), and a line that still cannot be written goes to standard error.
//
// Messages hold outside text (peer logins, machine names, request words), so each control
// character in a message is written as an escape (\n, \r, \t, \xhh): no message can make a line
// of its own. Lines waiting for the queue are bounded; past the bound they are counted and one
// line says how many were lost.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/serial_queue.h"

namespace mox {

// One log file with its own queue. The daemon has one (Log::write); tests make their own.
class ListenerLog {
 public:
  static constexpr std::size_t kMaxWaiting = 10'000;

  explicit ListenerLog(std::string path);

  // Queues one line; returns at once. Any thread.
  void write(std::string_view level, std::string_view message);
  // Waits until every line queued before the call is written (or lost). Not on the log's queue.
  void flush();

  const std::string& path() const { return path_; }

 private:
  void write_now(const std::string& level, const std::string& message);
  void write_line(const std::string& line);

  std::string path_;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<std::uint64_t> dropped_{0};
  SerialQueue queue_;  // last: its thread stops before the fields it uses go
};

namespace Log {

// A log larger than this is rotated before the next line; one of exactly this size is not.
inline constexpr std::uint64_t kRotateAbove = 1'048'576;

// home + "/Library/Logs/Mox/listener.log".
std::string defaultPath(std::string_view home);

// The daemon's log at the default path of this user, made on first use and kept for the life of
// the process.
void write(std::string_view level, std::string_view message);
void flush();

// The line for `message` at the local time `now` (seconds since the epoch).
std::string line(double now, std::string_view level, std::string_view message);

// The work of one line on the log queue: make the folder (private) when missing, tighten it
// when others may write to it (with a line that says so before this one), rotate a file larger
// than kRotateAbove, then append the line (the file is made with mode 0600). Whether the line
// was written.
bool appendLine(const std::string& path, std::string_view line);

// "tightened <folder> to 0700: group or others could write to it", the line logged when a log
// folder had to be made private again.
std::string tightenedMessage(std::string_view folder);

}  // namespace Log

}  // namespace mox
