// `events <id> [--since N] [--wait SECS]`: prints the agent lane's events whose `seq` is above N,
// one compact JSON line each, in the order the holder sends them. The verb asks the holder for
// the kept events after N ({"confirm":true,"op":"replay","since":N}), so nothing older comes
// first however busy the lane, and the holder confirms once it has sent them all. Without a
// wait the verb ends at that confirmation; with one, once an event above N has come, or when the
// wait plus 0.4 seconds has passed. A holder that has not confirmed within 5 seconds (or by then
// the end of the wait) did not answer: what came may not be all, and nothing is printed.
//
// Status: 0 with events printed (or none and no wait), 5 when the wait ended with nothing new;
// {"error":"not_an_agent_session","id","ok":false} 3; {"error":"refused",...} 3;
// {"error":"holder_did_not_answer",...} 4 (with its "reason" when the holder was reached); no
// such session 2.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

inline constexpr std::string_view kUsageEvents = "events <id> [--since N] [--wait SECS]";

// The longest wait taken; a larger one (infinity included) waits this long.
inline constexpr std::chrono::seconds kLongestWait{30 * 24 * 3600};

Outcome cmd_events(const ParsedArgs& args);

// --since: a decimal unsigned 64-bit number, one leading "+" allowed; anything else reads as 0.
std::uint64_t since_value(const std::optional<std::string>& text);

// --wait: decimal seconds, a fraction allowed; unreadable, negative or not a number reads as 0,
// more than kLongestWait as kLongestWait.
std::chrono::milliseconds wait_value(const std::optional<std::string>& text);

}  // namespace ovix
