// What the agent tool itself says about a session, for the listener's session list: its status
// word and what it waits for (from its session file `~/.claude/sessions/<pid>.json`), and whether
// its last exchange with the model ended in an API error (from the end of its transcript).
// Nothing here reads a file: the caller decodes the session file and reads at most tailBytes of
// the transcript's end. Pure; any thread.
//
// The fields object has up to three keys:
//   "claude_status"  the session file's "status", when a string
//   "waiting_for"    its "waitingFor", when a string
//   "api_error"      {"error"?, "status"?, "ts"?, "text"} of the newest user or assistant line of
//                    the transcript's end, when that line is flagged isApiErrorMessage
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox::ClaudeJoin {

inline constexpr std::size_t tailBytes = 262144;

// Without a session object the result is the empty object.
nlohmann::json fields(const std::optional<nlohmann::json>& claudeRecord,
                      const std::optional<std::string>& transcriptTail, bool truncated);

// The "api_error" object of a transcript's end. `truncated` says the bytes do not begin at the
// start of the file, so their first line may be cut and is dropped. Only the newest user or
// assistant line is judged; "text" is its message text cut to 400 characters.
std::optional<nlohmann::json> apiError(std::string_view transcriptTail, bool truncated);

// `home` + "/.claude/projects/" + folder + "/" + sessionId + ".jsonl", where the folder is the
// working folder with every character that is not one ASCII letter or digit made one "-" (a
// character being a grapheme cluster: "e" with a combining accent is one "-"). Nothing for an
// empty or unsafe session id (AgentRecord::isSafeSessionId).
std::optional<std::string> transcriptPath(std::string_view home, std::string_view cwd,
                                          std::string_view sessionId);

}  // namespace mox::ClaudeJoin
