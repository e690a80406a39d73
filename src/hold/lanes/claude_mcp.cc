/*
 * Settles which MCP configuration path a lane is started with, and creates the empty configuration
 * on disk. claude_mcp_config_file has to run before claude_mcp_config for a crew's file to count,
 * since the path passes between them in the lane. The empty path is derived from the agent log
 * path each time it is asked for, so is_empty_mcp_path can recognise it without any stored state.
 */
#include "hold/lanes/claude_mcp.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/whole_file.h"

namespace ovix {

namespace {

// The name becomes a file name under the configuration folder, so "/" is refused and a leading dot
// rules out "..". "team-1.x" passes; "a/b" and ".hidden" do not.
bool is_crew_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

void claude_mcp_config_file(AgentLane& lane, std::string_view crew, const EnvLookup& env) {
  std::string folder;
  if (auto xdg = env_text(env, "XDG_CONFIG_HOME")) {
    folder = std::move(*xdg);
  } else if (auto home = env_text(env, "HOME")) {
    folder = paths::join(*home, ".config");
  } else {
    return;
  }
  if (!is_crew_name(crew)) return;
  const std::string candidate =
      paths::join(paths::join(folder, "ovix/claude-mcp"), std::string(crew) + ".json");
  struct stat st {};
  // stat follows links, so a link to a regular file counts. Otherwise the lane keeps the value it
  // had.
  if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) lane.mcp_config_file = candidate;
}

std::optional<std::string> claude_mcp_config(const AgentLane& lane, const EnvLookup& env) {
  if (auto chosen = env_text(env, "OVIX_CLAUDE_MCP_CONFIG")) {
    if (*chosen == "inherit") return std::nullopt;
    return chosen;
  }
  if (lane.mcp_config_file) return lane.mcp_config_file;
  return claude_empty_mcp_path(lane);
}

std::string claude_empty_mcp_path(const AgentLane& lane) {
  const std::string& log = lane.agent_log_path;
  const std::size_t slash = log.rfind('/');
  if (slash == std::string::npos) return "ovix-empty-mcp.json";
  // For "/agent.log" the part before the slash is empty, so the root is named explicitly.
  return paths::join(slash == 0 ? "/" : std::string_view(log).substr(0, slash),
                     "ovix-empty-mcp.json");
}

namespace {

// A path's components, with whether it is absolute; repeated and trailing slashes name nothing.
std::pair<bool, std::vector<std::string_view>> components(std::string_view path) {
  std::pair<bool, std::vector<std::string_view>> out{path.starts_with('/'), {}};
  std::size_t start = 0;
  // "/a//b/" gives absolute with "a" and "b". When start equals the size, the last pass adds
  // nothing and moves start past the end.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.second.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

bool is_empty_mcp_path(const AgentLane& lane, const std::string& path) {
  const std::string empty = claude_empty_mcp_path(lane);
  // "." and ".." are compared as plain text, not resolved.
  return components(path) == components(empty);
}

Result<void> ensure_empty_mcp_config(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so even a link that points nowhere counts as existing and is
  // left alone.
  if (::lstat(path.c_str(), &st) == 0) return {};
  // Whole or not at all, so a tool started meanwhile by another holder never reads it half made.
  if (files::write_whole(path, kEmptyMcpConfig, {.keep_existing = true})) return {};
  if (errno == EEXIST) return {};  // made meanwhile: left as it is
  return Error{"cannot write " + path + ": " + files::error_text(errno)};
}

}  // namespace ovix
