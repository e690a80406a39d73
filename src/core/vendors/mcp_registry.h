// Whether an MCP server is registered with the agent tools codex, grok and agy, and as the
// expected command line, read from each tool's MCP list output (the caller runs the tool). The
// three tools print three shapes: a JSON array (codex), a JSON array or a fixed sentence (grok)
// and a text table (agy).
//
// Output not in the tool's shape gives nothing, never `none`: callers treat nothing as unknown,
// never as a missing registration. Only a decodable empty JSON list and the sentence "No MCP
// servers configured." count as an empty registry. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox::McpRegistry {

enum class Entry {
  current,  // registered with exactly the expected command and arguments
  other,    // registered, with another command line or none that can be compared
  none,     // not registered
};

// codex's list: an array of {"name", "transport": {"type", "command", "args"}}. A member of the
// wrong type or a missing "name" or "transport" in any element makes the list unreadable.
std::optional<Entry> codex(std::string_view listJSON, std::string_view name,
                           std::string_view command, const std::vector<std::string>& args);
// grok's list: an array of {"name", "command", "args"}, or the sentence for an empty list.
std::optional<Entry> grok(std::string_view list, std::string_view name, std::string_view command,
                          const std::vector<std::string>& args);
// agy's table: a header "NAME TYPE STATUS COMMAND/URL" and one row per server, the command
// column compared as printed with the expected command and arguments joined by single spaces.
std::optional<Entry> agy(std::string_view listText, std::string_view name,
                         std::string_view command, const std::vector<std::string>& args);

// One table row's name and command text (the rest of the line after three blank-separated
// columns, trimmed of spaces and tabs); nothing when a piece is missing.
std::optional<std::pair<std::string, std::string>> parseAgyRow(std::string_view line);

}  // namespace mox::McpRegistry
