// Whether each running MCP server process runs the code now on disk. The caller gathers the
// facts (argument vectors, start times, the entry file's inode or newest modification time, lsof
// field output); this recognises server processes, reads lsof output, judges each server and
// sums up which stale servers call for resuming their agent sessions and which heal by
// themselves. A compiled server is current while it still maps its entry's present inode; a
// script server while its code is at most 2 seconds newer than the process.
//
// Nothing fails loudly: unreadable facts become `unmeasured` with a basis word. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox::McpFreshness {

enum class State { current, stale, unmeasured };
std::string_view rawValue(State state);
// Exactly "current", "stale" or "unmeasured".
std::optional<State> state(std::string_view raw);

struct Launch {
  std::string name;   // from the entry path, see name()
  std::string entry;  // as written in the argument vector
  bool interpreted = false;  // a script run by an interpreter, not the executable itself
  bool operator==(const Launch&) const = default;
};

// One judged server process, built by the caller.
struct Server {
  std::string name;
  std::int64_t pid = 0;
  std::string entry;
  State state = State::unmeasured;
  std::string basis;  // "inode", "mtime_vs_start", "entry_unreadable", ...

  bool heals() const;
  bool operator==(const Server&) const = default;
};

using Verdict = std::pair<State, std::string>;

// A server launch when some element's last path component holds "mcp" (any case): compiled
// when the first element is not an interpreter, else the script in second place (an option
// there gives nothing). Shell snapshots of the claude tool are never servers.
std::optional<Launch> launch(const std::vector<std::string>& argv);
// The entry's last path component without extension and without one "-mcp-server",
// "_mcp_server", "-mcp" or "_mcp" suffix (any case, shorter than the name).
std::string name(std::string_view path);
// "tarnel run ... -- ...": a command run through the key-store tool's wrapper.
bool isTarnelWrapper(const std::vector<std::string>& argv);
// lsof -F output: pid to the inodes listed under it; bad lines are passed over.
std::map<std::int64_t, std::set<std::uint64_t>> parseLsof(std::string_view text);
Verdict compiled(std::optional<std::uint64_t> entryInode,
                 const std::optional<std::set<std::uint64_t>>& mapped);
// Times in seconds on one clock; stale when the code is more than 2 seconds newer.
Verdict script(std::optional<double> newest, std::optional<double> started);
// "qiv" heals without a resume.
bool heals(std::string_view name);
// Every server but "mox" marks its agent tab when stale.
bool marksTab(std::string_view name);

struct Summary {
  std::vector<std::string> resume;  // distinct names, sorted by bytes
  std::vector<std::string> heals;
  bool operator==(const Summary&) const = default;
};
// The stale servers that mark a tab, split into those that need a resume and those that heal.
Summary summary(const std::vector<Server>& servers);

}  // namespace mox::McpFreshness
