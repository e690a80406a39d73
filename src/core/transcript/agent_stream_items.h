// The display items of an agent tool's JSONL transcript, made in one walk over its rows:
//   a prompt the user typed           kind sarn, "SARN", with the images of its row
//   a reply of the agent              kind says, "SAYS"
//   a tool call                       kind tool, the tool's tag and summary (AgentFeed), open
//                                     until its result arrives, with the file edit it makes
//                                     (CodeChange); the result closes it, marks it failed on an
//                                     error, previews it in `detail` and adds its images
//   a question (a call whose input has "questions")
//                                     kind ask, "ASK", its options; the result gives `answer`
//   a slash command                   kind cmd, "CMD", "/name args"; the output row that follows
//                                     becomes its `detail`
//   a sub-agent's hand-back           kind tool, "SUBAGENT", "subagent report", `handback`
//   an edit summary after each turn with two or more successful edits
//                                     kind tool, "EDITS", "Edited 2 files  +5 −1", the edits
//                                     merged by path in `changes`
// Ids: "l<n>" for an item of a whole row n, "l<n>.<j>" for block j of its content, a tool call's
// own id when it has one, "edits-<id of the last edit>" for a summary. A turn runs from one
// prompt to the next; the items before the first prompt form one too.
//
// Rows, blocks and values of other shapes are passed over; a result for an unknown call changes
// nothing. A tool result finds its call by id in constant time, so the walk is linear in the
// transcript. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/transcript/agent_stream.h"
#include "core/transcript/transcript_rows.h"

namespace mox::AgentStream {

// Every item of the transcript, edit summaries included, then the last `limit` of them (a
// negative limit counts as 0). The JSONL form holds one parsed row at a time.
std::vector<Item> items(const std::vector<Row>& rows, std::int64_t limit);
std::vector<Item> items(std::string_view jsonl, std::int64_t limit);

// The items with an edit summary inserted at the end of each turn that has at least two edits
// (items with a change that did not fail).
std::vector<Item> withEditSummaries(std::vector<Item> items);

}  // namespace mox::AgentStream
