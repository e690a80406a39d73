// `end <id>`: asks a live holder to kill its session and shut down, or clears what a dead one left
// behind. A holder that has no record yet but answers on the session's socket (one still waiting
// for its first viewer) is asked the same as a live one; "no session <id>" only when neither the
// record nor an answering socket is there. Answers in text lines: "ended <id>" on standard output,
// failures as one "ovix-hold: <message>" line.
#pragma once

#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageEnd = "end <id>";

Outcome cmd_end(const ParsedArgs& args);

}  // namespace ovix
