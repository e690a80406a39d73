// How each agent tool is invoked: its fixed flags, the resume flags, the user's extra arguments,
// the lane's model, provider and effort flags, and the turn's prompt. `claude` and `codex` take
// their model and effort over their protocols and never a prompt on the command line; `grok` and
// `sorl` take them as flags, which replace the same flags among the user's arguments. A `sorl`
// prompt follows "--", so a prompt that begins with "-" is never read as an option.
//
// The program itself is the tool's OVIX_<TOOL>_BIN variable when that holds a non-empty UTF-8
// text, else the executable the lane found by lookup, else the tool's bare name. The environment
// is read through the lookup a caller passes in.
//
// Pure functions of the lane and the environment; used from the holder's one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hold/lanes/agent_lane.h"
#include "hold/lanes/env_lookup.h"

namespace ovix {

// "OVIX_" + the tool's name in capitals + "_BIN".
std::string vendor_bin_variable(Vendor vendor);

// The tool's command line for the lane as it stands; element 0 is the program. `prompt` is the
// turn's text for a per-turn tool (none to describe the lane's command).
std::vector<std::string> vendor_argv(const AgentLane& lane, const std::optional<std::string>& prompt,
                                     const EnvLookup& env);

// The user's extra arguments without the flags the lane's model or effort replaces (`grok` and
// `sorl` only; others unchanged): a flag is dropped with the argument after it, and
// "<flag>=<value>" alone.
std::vector<std::string> filtered_vendor_args(const AgentLane& lane);

}  // namespace ovix
