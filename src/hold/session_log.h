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

#include <string>
#include <string_view>

#include <time.h>

namespace ovix {

// The text with every C0 control character and DEL written as "\n", "\r", "\t" or "\xhh".
std::string escape_controls(std::string_view text);

// "HH:MM:SS.mmm <text>\n" for the local time of `wall` (milliseconds truncated), the text
// escaped by escape_controls. A time before the epoch counts as the epoch.
std::string format_log_line(std::string_view text, timespec wall);

// Appends one line to the session log at `log_path`, opening and closing the file for it
// (created with mode 0600 when missing, so a log removed while the holder runs comes back).
// Failures are swallowed: the line is lost.
void holder_log(const std::string& log_path, std::string_view text);

}  // namespace ovix
