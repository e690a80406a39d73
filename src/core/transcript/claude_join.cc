/*
 * Builds a small JSON object with a session's status, what it waits for and its latest API error,
 * and works out the path of its transcript. The error search goes backwards from the transcript's
 * end and stops at the first user or assistant line, so an error followed by a normal message is
 * no longer reported.
 */
#include "core/transcript/claude_join.h"

#include <vector>

#include "base/json_fields.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/transcript/agent_record.h"

namespace mox::ClaudeJoin {
namespace {

using Json = nlohmann::json;

// Gives the first block that has a string "text", whatever the block's type; later blocks are not
// joined to it. Any other shape gives an empty string.
std::string message_text(const Json& line) {
  const Json* message = ovix::json::object_field(line, "message");
  const Json* content = message != nullptr ? ovix::json::field(*message, "content") : nullptr;
  if (content == nullptr) return "";
  if (ovix::json::is_list_of_objects(*content)) {
    for (const Json& block : *content) {
      if (const std::string* text = ovix::json::text_field(block, "text")) return *text;
    }
    return "";
  }
  if (content->is_string()) return content->get<std::string>();
  return "";
}

}  // namespace

Json fields(const std::optional<Json>& claudeRecord, const std::optional<std::string>& transcriptTail,
            bool truncated) {
  Json out = Json::object();
  // Without a session record the transcript's end is ignored as well, even when it was supplied.
  if (!claudeRecord) return out;
  if (const std::string* status = ovix::json::text_field(*claudeRecord, "status")) out["claude_status"] = *status;
  if (const std::string* waiting = ovix::json::text_field(*claudeRecord, "waitingFor")) out["waiting_for"] = *waiting;
  if (transcriptTail) {
    if (auto error = apiError(*transcriptTail, truncated)) out["api_error"] = std::move(*error);
  }
  return out;
}

std::optional<Json> apiError(std::string_view tail, bool truncated) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < tail.size();) {
    std::size_t end = tail.find('\n', at);
    if (end == std::string_view::npos) end = tail.size();
    if (end > at) pieces.push_back(tail.substr(at, end - at));
    at = end + 1;
  }
  // Whether the first piece is really cut cannot be seen from the bytes, so a complete line is
  // given up when the tail happens to begin at a line start.
  if (truncated && !pieces.empty()) pieces.erase(pieces.begin());

  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    // A line that does not parse, such as a last line still being written, is skipped and the
    // search moves to the one before.
    const std::optional<Json> line = ovix::json::parse_object(*it);
    if (!line) continue;
    const std::string* type = ovix::json::text_field(*line, "type");
    if (type == nullptr || (*type != "user" && *type != "assistant")) continue;
    if (!ovix::json::is_true(*line, "isApiErrorMessage")) return std::nullopt;
    Json error = Json::object();
    if (const std::string* e = ovix::json::text_field(*line, "error")) error["error"] = *e;
    if (const Json* status = ovix::json::field(*line, "apiErrorStatus")) {
      if (auto code = ovix::json::integral(*status)) error["status"] = *code;
    }
    if (const std::string* ts = ovix::json::text_field(*line, "timestamp")) error["ts"] = *ts;
    // The copy is made in this same expression, while the temporary string from message_text still
    // exists.
    error["text"] = std::string(ovix::text::grapheme_prefix(message_text(*line), 400));
    return error;
  }
  return std::nullopt;
}

std::optional<std::string> transcriptPath(std::string_view home, std::string_view cwd,
                                          std::string_view sessionId) {
  // Checked first, because the id goes into the path unchanged.
  if (!AgentRecord::isSafeSessionId(sessionId)) return std::nullopt;
  std::string folder;
  for (std::string_view c : ovix::text::graphemes(cwd)) {
    const bool kept = c.size() == 1 && ovix::text::is_ascii_alphanumeric(static_cast<unsigned char>(c[0]));
    // "/home/a_b" becomes "-home-a-b". Different folders can share a name: "/a/b" and "/a-b" both
    // give "-a-b".
    folder += kept ? c : std::string_view("-");
  }
  std::string path(home);
  path += "/.claude/projects/";
  path += folder;
  path += "/";
  path += sessionId;
  path += ".jsonl";
  return path;
}

}  // namespace mox::ClaudeJoin
