// The context gauge of agent sessions. So far only the folder-name rule that an agent tool's
// transcript path is built with (AgentRecord::transcriptPath) lives here.
#pragma once

#include <string>
#include <string_view>

namespace mox::ContextGauge {

// The folder under ~/.claude/projects/ of a working folder: every "/" and "." made "-", every
// other character kept ("_" and blanks too).
std::string projectSlug(std::string_view cwd);

}  // namespace mox::ContextGauge
