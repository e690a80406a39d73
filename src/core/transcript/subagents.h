// Sub-agents of an agent session: helper agents that the agent tool runs with a transcript and a
// small JSON metadata document of their own, and that report back to the agent that started
// them with a hand-back message. Read here for the front ends:
//   meta        the metadata document ("agentType", "description", "model", "requestShape",
//               "toolUseId", "spawnDepth")
//   run         a summary of the run from its transcript: tool calls by name, the last call's
//               summary, the first and last time stamps, whether it has handed back (a call of
//               the tool "SubagentHandback")
//   branchLine  the run in one line: "OPUS · FOREGROUND · 3m07s · READ 12 · BASH 3 · EDIT 3 · DONE"
//   handback    a hand-back message: the sender of its agent-message tag, the report, the named
//               numbers of its "counts:" line and the file paths it mentions
// The caller finds and reads the files. Characters are grapheme clusters; time stamps are read
// as AgentStream::stampTime reads them (a fraction of a second required). Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::Subagents {

struct Meta {
  std::string id{};
  std::string type = "agent";
  std::string description = "subagent";
  std::optional<std::string> model{};
  bool background = false;
  std::optional<std::string> toolUseId{};
  std::int64_t depth = 1;
  friend bool operator==(const Meta&, const Meta&) = default;
};

struct Run {
  Meta meta{};
  std::map<std::string, std::int64_t> tools{};  // calls by tool name
  std::optional<std::string> last{};            // summary of the most recent call
  std::optional<double> started{};              // the first stamp in transcript order
  std::optional<double> updated{};              // the last stamp in transcript order
  bool done = false;
  friend bool operator==(const Run&, const Run&) = default;

  std::int64_t toolCount() const;
  // updated - started in seconds (negative when the stamps run backwards); none without both.
  std::optional<double> elapsed() const;
};

struct Handback {
  struct Count {
    std::string name;  // upper case
    std::int64_t value = 0;
    friend bool operator==(const Count&, const Count&) = default;
  };
  std::string id;      // the sender, the tag's from value
  std::string report;
  std::vector<Count> counts;
  std::vector<std::string> paths;  // in order of appearance, repeats kept
  friend bool operator==(const Handback&, const Handback&) = default;
};

// Nothing when `json` is not one JSON object.
std::optional<Meta> meta(std::string_view id, std::string_view json);
Run run(Meta meta, std::string_view jsonl);
std::string branchLine(const Run& run);
// "42s", "3m07s", "1h05m"; whole seconds toward zero ("-3s" below zero).
std::string duration(double seconds);

// The hand-back in a message text, which holds <agent-message from="<id>">, the sign
// "[Subagent hand-back]", then after the tag "The report follows:", the report (its lines
// indented by two spaces) and "</agent-message>"; nothing when any of them is missing.
std::optional<Handback> handback(std::string_view text);

}  // namespace mox::Subagents
