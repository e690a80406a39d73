// Display items of an agent's activity for the workspace's front ends: one item for each prompt
// the user sent, each reply of the agent, each tool call with its result, each question put to
// the user, each error and each slash command. Two producers fill the same item type: the
// transcript reader (agent_stream_items.h) and the live view of a holder lane, which builds
// items itself and shares the text helpers here.
//
// Also the session summary over a transcript's rows (model, permission mode, branch, version,
// working folder, effort) and a short label for a model id ("claude-opus-4-1-20250805" is
// "OPUS 4.1").
//
// Lengths count grapheme clusters. "White space" is spaces and tabs; "line breaks" are LF, VT,
// FF, CR, NEL, U+2028 and U+2029. Values count only with the JSON type the rule expects. Pure;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transcript/code_change.h"
#include "core/transcript/subagents.h"
#include "core/transcript/transcript_rows.h"

namespace mox::AgentStream {

inline constexpr std::size_t maxText = 16000;  // characters a clipped text keeps
inline constexpr std::size_t detailLines = 4;  // lines a result preview keeps

enum class Kind {
  sarn,   // a prompt the user sent
  says,   // text the agent wrote
  tool,   // a tool call, or shown like one: a sub-agent's report, an edit summary
  ask,    // a question put to the user, with options
  fault,  // an error (only the live lane view makes these)
  cmd,    // a slash command the user ran
};

// "sarn", "says", "tool", "ask", "fault", "cmd"; and back (nothing for any other text).
std::string_view rawValue(Kind kind);
std::optional<Kind> kindFromRaw(std::string_view raw);

struct Item {
  Item(std::string id, Kind kind, std::string tag, std::optional<double> at, std::string text,
       std::optional<std::string> detail, std::vector<std::string> options, bool failed, bool open)
      : id(std::move(id)), kind(kind), tag(std::move(tag)), at(at), text(std::move(text)),
        detail(std::move(detail)), options(std::move(options)), failed(failed), open(open) {}

  std::string id;  // identity within its list
  Kind kind;
  std::string tag;           // "SARN", "SAYS", "ASK", "CMD", "SUBAGENT", "EDITS" or a tool's tag
  std::optional<double> at;  // seconds since the epoch
  std::string text;
  std::optional<std::string> detail;  // a result's preview, a slash command's output
  std::vector<std::string> options;   // a question's choices
  bool failed;                        // the tool call reported an error
  bool open;                          // still waiting for its result or answer
  std::optional<std::string> answer;  // the option chosen
  bool multi = false;                 // several choices allowed
  std::vector<std::string> images;    // base64 image data
  std::optional<std::string> requestId;  // the live request shown (live lane view only)
  std::vector<std::string> answers;      // reply values of `options` (live lane view only)
  std::optional<CodeChange::Change> change;      // the edit a tool call makes
  std::optional<Subagents::Handback> handback;   // a sub-agent's report
  std::vector<CodeChange::Change> changes;       // the merged edits of an edit summary

  friend bool operator==(const Item&, const Item&) = default;
};

struct Meta {
  std::optional<std::string> model;
  std::optional<std::string> permissionMode;
  std::optional<std::string> branch;
  std::optional<std::string> version;
  std::optional<std::string> cwd;
  std::optional<std::string> effort;
  friend bool operator==(const Meta&, const Meta&) = default;
};

// The text when it has at most maxText characters; else its first maxText characters and
// "… [+<n> more characters — the full message is in the session transcript]".
std::string clip(std::string_view text);

// A user message as a prompt: trimmed of white space and line breaks, clipped; nothing when it
// is blank or begins with "<" (a wrapped command, its output, a reminder).
std::optional<std::string> sarn(std::string_view text);

// The trimmed text between the first "<tag>" and the first "</tag>" after it; nothing when
// either is missing or the text between is blank.
std::optional<std::string> tagged(std::string_view text, std::string_view tag);

// The base64 data of an image block {"type":"image","source":{"type":"base64","data":...}}.
std::optional<std::string> image(const nlohmann::json& block);

// A few lines of a tool's result: its non-blank lines, trailing white space removed, the first
// detailLines of them each cut to 200 characters with "…", then "\n… <n> more" when more
// lines were left; nothing when every line is blank.
std::optional<std::string> firstLines(std::string_view text);

// The answer a question's result reports ("<question>"="<answer>"), when it is one of the
// options exactly.
std::optional<std::string> answer(std::string_view result, const std::vector<std::string>& options);

// The session summary: for each field the last value the rows give ("permission-mode" rows,
// a message's "model" that does not begin with "<", a non-empty "gitBranch", "version", "cwd",
// a non-empty "effort").
Meta meta(const std::vector<Row>& rows);
Meta meta(std::string_view jsonl);

// The family and short version of a model id, upper case: "claude-sonnet-4-5" is "SONNET 4.5",
// "gpt-5-codex" is "GPT 5"; an id with nothing but "claude" in it is itself upper-cased.
std::string modelLabel(std::string_view id);

}  // namespace mox::AgentStream
