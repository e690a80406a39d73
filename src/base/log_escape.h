// Log lines hold text from outside (peer names, request names, notification texts). None of it
// may start a line of its own or hide in terminal controls, so both the holder's session log and
// the daemon's log pass such text through one escape.
#pragma once

#include <string>
#include <string_view>

namespace ovix {

// The text with every C0 control character and DEL written as "\n", "\r", "\t" or "\xhh";
// everything else (UTF-8 included) is kept byte for byte.
std::string escape_controls(std::string_view text);

}  // namespace ovix
