// The agent tool's own record of one running session (`~/.claude/sessions/<pid>.json`), read
// from its decoded JSON with tolerant defaults, and what follows from it: a short upper-case
// label for the session's project, the path of its transcript
// (`~/.claude/projects/<folder>/<sessionId>.jsonl`), and stable, distinct labels for several
// agents of one project. Nothing here reads a file. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox {

struct AgentRecord {
  std::int64_t pid = 0;
  std::string sessionId;
  std::string cwd;
  std::string status = "unknown";
  std::string name;
  std::optional<double> startedAt;  // seconds since the epoch
  std::string kind;
  std::optional<std::string> waitingFor;
  std::string entrypoint;
  std::optional<std::string> version;

  friend bool operator==(const AgentRecord&, const AgentRecord&) = default;

  // The record of a session file's object: nothing when "pid" is not an integral number or
  // "sessionId" not a string; every other key falls back to its default when missing or of
  // another type. "startedAt" is read as milliseconds since the epoch.
  static std::optional<AgentRecord> fromJson(const nlohmann::json& object);

  // True exactly when the session was started by the desktop app ("claude-desktop").
  bool desktopSession() const { return entrypoint == "claude-desktop"; }
  std::string project() const { return projectName(cwd); }
  std::optional<std::string> transcriptPath(std::string_view home) const {
    return transcriptPath(home, cwd, sessionId);
  }

  // The label of a working folder: its last component upper-cased; for a worktree folder named
  // "<name>.qiv-<n>...", "<NAME> · INTENT <n>" (the run of number characters after ".qiv-").
  static std::string projectName(std::string_view cwd);

  // The last component of a path: trailing "/" ignored, "/" alone stays "/", "" stays "".
  static std::string_view lastComponent(std::string_view path);

  // `home` + "/.claude/projects/" + ContextGauge::projectSlug(cwd) + "/" + sessionId + ".jsonl".
  // Nothing when the session id is not a safe file name (isSafeSessionId): the path is made
  // only from ids that cannot leave the projects folder.
  static std::optional<std::string> transcriptPath(std::string_view home, std::string_view cwd,
                                                   std::string_view sessionId);

  // A non-empty id of letters, digits and "-" only (Unicode letters and decimal digits, each
  // scalar on its own).
  static bool isSafeSessionId(std::string_view sessionId);

  // One agent to be labelled: its key, its project label and when it started.
  struct Agent {
    std::int64_t key = 0;
    std::string project;
    std::optional<double> started;
  };

  // Labels that stay with their agents: labels in `fixed` of agents still listed are kept as
  // they are; each new agent gets its project's text, or that text with "·2", "·3" ... when it
  // is taken, earlier-started agents first (agents without a start after them, then by key).
  static std::map<std::int64_t, std::string> numbered(const std::vector<Agent>& agents,
                                                      const std::map<std::int64_t, std::string>& fixed);
};

}  // namespace mox
