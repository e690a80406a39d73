// The session log, `<id>.signals.log` beside the record: one line per thing worth remembering
// (viewers coming and going, refusals, bells, notifications, marks, the program's exit), for
// people to read. Each line is the local time of day "HH:MM:SS.mmm", one space, the text and a
// line feed. The holder never reads it back, never truncates or removes it.
//
// Texts in log lines come partly from outside (actors, request names, notification texts, tool
// names, mark ids). None of them may start a line of its own or hide in terminal controls, so
// every control character (C0 and DEL) in a line's text is written as an escape: \n, \r, \t, or
// \xHH. The holder's own words hold no control characters, so only outside text is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <time.h>

#include "base/clock.h"

namespace ovix {

// "HH:MM:SS.mmm <text>\n" for the local time of `wall` (milliseconds truncated), the text
// escaped by escape_controls (base/log_escape.h). A time before the epoch counts as the epoch.
std::string format_log_line(std::string_view text, timespec wall);

// The session log's size bound: a line that would take the file past it first moves the file to
// `<log>.1` (replacing the older generation), and a new file starts. Viewers that come and go
// in a loop, or a program that signals for weeks, cannot fill the disk.
inline constexpr std::uint64_t kSessionLogCap = 8u << 20;

// Appends one line to the session log at `log_path`, opening and closing the file for it
// (created with mode 0600 when missing, so a log removed while the holder runs comes back; never
// through a link), moving the file aside first when the line would take it past `cap`.
// Failures are swallowed: the line is lost. The holder's components log through its state
// (holder_state.h), which knows the path, the cap and the budget below.
void holder_log(const std::string& log_path, std::string_view text, std::uint64_t cap = kSessionLogCap);

// Lines that the session's own output causes (bells, notifications, OSC numbers seen for the
// first time, marks) are rationed, so that a program printing escapes in a loop cannot grow the
// log in step with its output: at most kSignalLinesPerSecond of them are written in one window
// of a second; the rest are counted, and once the window is over one line "<n> signal lines not
// logged" says how many were left out. Every other line (start, viewers, refusals, the kill, the
// exit) is always written. A program that signals at any human pace never reaches the limit.
inline constexpr std::uint32_t kSignalLinesPerSecond = 100;

struct SignalLineBudget {
  Monotonic::time_point window_start{};
  std::uint32_t written = 0;      // signal lines written in the current window
  std::uint64_t not_logged = 0;   // signal lines counted instead since the last count line
};

// Whether one more signal line may be written at `now`; a line that may not is counted. A
// window whose second is over gives way to a new one starting at `now` (its count stays owed
// until signal_lines_owed hands it out).
bool take_signal_line(SignalLineBudget& budget, Monotonic::time_point now);

// The count of lines left out, once their window is over (or at once with `force`); it is
// handed out once.
std::optional<std::uint64_t> signal_lines_owed(SignalLineBudget& budget, Monotonic::time_point now,
                                               bool force = false);

// Writes one signal line under the budget: first the count line owed by an earlier window, then
// the line itself when this window has room for it.
void holder_log_signal(const std::string& log_path, SignalLineBudget& budget, std::string_view text,
                       Monotonic::time_point now, std::uint64_t cap = kSessionLogCap);

// Writes the count line owed, if any: when its window is over, or at once with `force` (at
// shutdown, so that no count is lost).
void holder_log_owed(const std::string& log_path, SignalLineBudget& budget,
                     Monotonic::time_point now, bool force = false, std::uint64_t cap = kSessionLogCap);

}  // namespace ovix
