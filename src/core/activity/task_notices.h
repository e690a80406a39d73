// Task notices: when an agent's shell command runs in the background, its tool result only says
// so, and the outcome arrives later in the transcript as a block of tagged text that the agent
// tool puts into a user turn or an attachment:
//
//   <task-notification><tool-use-id>toolu_1</tool-use-id><status>completed</status>
//   <output-file>/tmp/x.output</output-file> ... exit code 1 ...
//
// A block runs from its "<task-notification>" to the next one or the end of the text (no closing
// tag is needed). Here the blocks are found in a transcript row and read into notices, and the
// tail of a background command's output file is read. Only outputTail touches a file; the rest
// is pure. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/activity/pipeline_stages.h"

namespace mox::AgentPipeline {

struct Notice {
  std::string id;  // tool-use id of the call that started the background command
  State state;     // passed, failed or stopped
  std::optional<std::int64_t> exit;
  std::optional<std::string> outputFile;
  friend bool operator==(const Notice&, const Notice&) = default;
};

inline constexpr std::string_view noticeOpener = "<task-notification>";

// The text of a row that carries task notices: an "attachment" object's "prompt" holding an
// opener (whatever the row's type), else a user message's string content holding one, else the
// "text" texts of a user message's content blocks that hold one, joined with "\n".
std::optional<std::string> notificationText(const nlohmann::json& row);

// The notices of a text's blocks, in order. A block without a "tool-use-id", or whose "status"
// (compared in lower case) is not completed, failed, killed, stopped or cancelled, gives none.
// "completed" is failed when the block's first "exit code " is followed by a number other than 0.
std::vector<Notice> notifications(std::string_view text);

// The last outputTailBytes of a regular file, decoded as UTF-8 with ill-formed sequences
// replaced by U+FFFD (a character cut at the start shows so); none when the path is not a
// regular file that can be opened and read, or the file is empty. Reading never blocks on a
// FIFO or device that a path in a transcript might name.
inline constexpr std::size_t outputTailBytes = 65536;
std::optional<std::string> outputTail(const std::string& path);

}  // namespace mox::AgentPipeline
