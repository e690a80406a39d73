// The one state word a session tile shows, merged from the word the session's holder reports and
// the word of the agent tool's own session file. Offered to the workspace's front ends.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::TermState {

// `held` is the holder's word ("idle" when absent), `claude` the agent tool's. "exited" from the
// holder always wins; then the tool's "waiting" stays "waiting", "busy" shows as "working",
// "idle" shows as "idle" unless the holder says "waiting"; any other word of the tool is shown
// as it is, and an absent or empty one leaves the holder's word.
std::string shown(std::optional<std::string_view> held, std::optional<std::string_view> claude);

}  // namespace mox::TermState
