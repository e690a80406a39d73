// How the lanes read the environment: through a lookup the caller passes in, so that what a lane
// does with OVIX_<TOOL>_BIN, OVIX_CLAUDE_MCP_CONFIG, OVIX_SORL_CATALOG, HOME and the like is
// tested without touching the process's own environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// A variable of the environment, nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The lookup of this process's environment.
EnvLookup process_env();

// A variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_text(const EnvLookup& env, std::string_view name);

}  // namespace ovix
