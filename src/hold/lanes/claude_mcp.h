// Which MCP server configuration a `claude` lane starts with. A crew may have its own file,
// `<configuration folder>/ovix/claude-mcp/<crew>.json`; OVIX_CLAUDE_MCP_CONFIG names another, or
// "inherit" to leave `claude` on its own configuration. Otherwise the lane points `claude` at an
// empty configuration kept in the sessions folder, so it sees no MCP servers unless asked to.
// That file is private to the user (made 0600 in the 0700 sessions folder); there is no fallback
// to a shared temporary folder.
//
// Used from the holder's one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hold/lanes/agent_lane.h"
#include "hold/lanes/env_lookup.h"

namespace ovix {

// The bytes of the empty configuration: {"mcpServers":{}} and a line feed.
inline constexpr std::string_view kEmptyMcpConfig = "{\"mcpServers\":{}}\n";

// Looks for the crew's configuration file and, when it is a regular file, keeps its path in the
// lane. The folder is $XDG_CONFIG_HOME when set and not empty, else $HOME/.config; the crew name
// must be non-empty, must not begin with ".", and may hold only ASCII letters, digits, ".", "_"
// and "-". Nothing is reported when no file is found.
void claude_mcp_config_file(AgentLane& lane, std::string_view crew, const EnvLookup& env);

// The configuration `claude` is started with; nothing means no MCP flags at all ("inherit").
std::optional<std::string> claude_mcp_config(const AgentLane& lane, const EnvLookup& env);

// The empty configuration's path: "ovix-empty-mcp.json" in the folder of the lane's agent log
// (the sessions folder), or in the current folder when the log path names no folder.
std::string claude_empty_mcp_path(const AgentLane& lane);

// True when `path` names the empty configuration, compared component by component.
bool is_empty_mcp_path(const AgentLane& lane, const std::string& path);

// Makes sure the empty configuration exists before `claude` starts: when `path` cannot be
// examined it is created (exclusively, mode 0600, no link followed) with kEmptyMcpConfig; an
// existing file is left as it is. Refused with "cannot write <path>: <reason>".
Result<void> ensure_empty_mcp_config(const std::string& path);

}  // namespace ovix
