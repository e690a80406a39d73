// A compact feed of what an agent did, from the agent tool's JSONL transcript: one entry for each
// prompt the user typed ("SARN"), each reply of the assistant ("SAYS"), each tool call (the
// tool's tag) and each tool result flagged as an error ("FAULT"), each with its row's time and
// one line of text; the session's title (the last "ai-title" row); and the call that still waits
// for its result or the question that waits for the user (pending, "ASK" for a question).
//
// The small functions that shape the feed are shared with the display items and the sub-agent
// runs: the tag of a tool, the one-line summary of a tool call, the first line of a text and the
// text of a tool result.
//
// Characters are grapheme clusters. A row's time is its "timestamp" with a fraction of a second
// (AgentStream::rowTime). Values count only with the JSON type the rule expects. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transcript/transcript_rows.h"

namespace mox::AgentFeed {

struct Entry {
  std::optional<double> at;  // seconds since the epoch; none when the row has no usable time
  std::string tag;
  std::string text;  // one line
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Feed {
  std::optional<std::string> title;
  std::vector<Entry> entries;
  friend bool operator==(const Feed&, const Feed&) = default;
};

// The title and the last `limit` entries, in transcript order (a negative limit counts as 0).
Feed entries(std::string_view jsonl, std::int64_t limit);
Feed entries(const std::vector<AgentStream::Row>& rows, std::int64_t limit);

// The "aiTitle" of the last "ai-title" row that has a string one.
std::optional<std::string> title(const std::vector<AgentStream::Row>& rows);

// The newest tool call without a result (its tag and summary), or the newest unanswered
// question ("ASK" and the question, uncut); nothing when every call has its result. Only lines
// holding "tool_" are parsed.
std::optional<Entry> pending(std::string_view jsonl);

// "BASH", "READ", "EDIT", "WRITE", "SCAN", "NET", "CREW", "LINK" (for "mcp__..." tools), or the
// name upper-cased and cut to 6 characters.
std::string tag(std::string_view name);

// One line saying what a tool call does: its command, file name, pattern, address, task, or
// for "mcp__server__tool" the words "server tool" and its first id, query, path, name, file or
// url; the tool's name when the input says nothing usable.
std::string summary(std::string_view name, const nlohmann::json& input);

// The first non-empty line of a text (any line break splits; CR LF counts once), trimmed of
// white space and cut to 160 characters with "…"; nothing when it is blank.
std::optional<std::string> firstLine(std::optional<std::string_view> text);

// What the readers of transcripts take from a "tool_use" block: its tool name ("TOOL" when the
// block has no string "name"), its input (an empty object when "input" is no object), and the
// first question it puts to the user: the first element of the input's "questions" when that is
// a non-empty list of objects whose first one has a string "question" (null otherwise).
std::string_view toolName(const nlohmann::json& block);
const nlohmann::json& toolInput(const nlohmann::json& block);
const nlohmann::json* firstQuestion(const nlohmann::json& input);

// The text of a tool result's "content": a string itself, or the first string "text" of a list
// of objects. The view points into `content`.
std::optional<std::string_view> resultText(const nlohmann::json* content);

}  // namespace mox::AgentFeed
