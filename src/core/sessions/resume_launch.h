// What a front end needs to resume a `claude` conversation after its session was lost: the
// command line that resumes it, and a notice, sent ahead of the agent's first message, that
// tells the resumed agent why it was restarted and what did not survive.
//
// Pure functions; any thread (the time zone is a value, see base/text/zoned_time.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/zoned_time.h"

namespace mox::ResumeLaunch {

// "claude", "--resume=<sessionId>": two words for an argument vector, never a shell line.
std::vector<std::string> command(std::string_view sessionId);

// "Mox resumed this session because <reason>. Your background tasks (vell watchers, tails,
// builds) did not survive. Re-arm any you still need the tracked way, then carry on.", where the
// reason is "its process died" without `restartedAt`, else "it was lost when this Mac restarted
// at HH:mm" (24-hour clock in `zone`, the machine's own zone unless the caller names another).
// With a session id, a sentence follows that names it twice and says where its transcript lies.
// A restart time that has no clock reading (not a number) leaves out " at HH:mm".
std::string notice(const std::optional<std::string>& sessionId, std::optional<double> restartedAt,
                   const ovix::text::TimeZone& zone = ovix::text::TimeZone::local());

// The notice, two line feeds, then the message (which may be empty).
std::string firstMessage(std::string_view message, std::string_view notice);

}  // namespace mox::ResumeLaunch
