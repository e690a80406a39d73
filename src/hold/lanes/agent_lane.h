// An agent lane: the holder's driver for one agent tool (`claude`, `codex`, `grok` or `sorl`) run
// without a terminal, over its standard input and output. `claude` and `codex` are long-lived:
// one process serves the lane across turns. `grok` and `sorl` run one process per user turn.
//
// The lane is a plain value that its holder owns for its whole life. This header holds the
// record, its creation and the setters the holder calls at start-up, and what the record says
// (its `seq`, its agent state, its counts). Every event the lane's adapter decodes (or that a lane
// operation makes) becomes the event line that viewers and the event log receive through
// agent_event_to_json (lane_output.h): each line takes the next `seq` and a place in the lane's
// ring, and prompts that the event opens are listed until answered. `seq`, the ring, the counters
// and the pending prompts live as long as the lane, across restarts of the tool's process.
//
// Used from the holder's one thread; nothing is locked.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_processes.h"
#include "base/result.h"
#include "hold/lanes/event_ring.h"
#include "hold/lanes/lane_adapter.h"
#include "hold/lanes/model_catalog.h"
#include "rude/agent_event.h"
#include "rude/agent_records.h"

namespace ovix {

// A lane step that can be refused returns a Result: the refusal is its error, whose message is
// shown to the asker as it stands.

// A prompt the lane waits on, kept until an answer is delivered or the lane's rules clear it.
struct PendingPromptEntry {
  std::string request_id;
  PromptKind kind = PromptKind::Permission;
  nlohmann::json suggestions;  // null when there are none; a `claude` question's whole input
  bool operator==(const PendingPromptEntry&) const = default;
};

// The tool's process, once started: running until the holder reaps it and stores its status.
struct LaneProcess {
  pid_t pid = 0;
  std::optional<int> exit_status;  // set when reaped
};

// The most `codex` turns held for a thread that does not exist yet; one more is refused.
inline constexpr std::size_t kMaxHeldTurns = 16;

// JSON-RPC ids of `codex` turn requests start here, above every id a model-list page can have
// (3 to 22), so no reply to a turn is ever read as a page.
inline constexpr std::uint64_t kFirstTurnRpcId = 100;

struct AgentLane {
  Vendor vendor = Vendor::Claude;
  bool per_turn = false;                      // `grok` and `sorl`: one process per turn
  std::string cwd;                            // the tool's working folder
  std::vector<std::string> vendor_args;       // the user's extra arguments for the tool
  std::string agent_log_path;                 // receives the tool's standard error
  std::optional<std::string> mcp_config_file; // a crew's MCP configuration for `claude`
  std::optional<std::string> model;
  std::optional<std::string> provider;        // `sorl` only
  std::optional<std::string> effort;
  std::optional<std::string> resume_session_id;
  std::optional<std::string> sorl_resume_id;  // the value of `sorl`'s --resume
  std::optional<std::string> vendor_binary;   // the executable found by lookup
  bool binary_looked_up = false;

  // The tool's process and its pipes; -1 when closed. Input the tool has not taken yet waits in
  // stdin_pending (lane_stdin.h). Once its output has reached its end while the process still
  // runs, the output is not watched again until the process's end has been handled.
  std::optional<LaneProcess> child;
  // The holder adopts what the tool leaves behind (it is a child subreaper): ending the lane's
  // process ends those too (lane_stop).
  bool ends_adopted = false;
  // A per-turn lane: what the last turn left running, while it is being ended (lane_process.h).
  std::optional<ChildrenEnding> leftovers;
  int stdin_fd = -1;
  int stdout_fd = -1;
  std::string stdin_pending;
  bool output_eof = false;
  std::optional<int> last_exit;

  // Output not yet ended by a line feed, and whether the line it belongs to is being thrown
  // away for its length (lane_output.h).
  std::string output_buffer;
  bool discarding_line = false;

  std::uint64_t turns_started = 0;  // processes started by a per-turn lane
  bool interrupted = false;         // a viewer interrupted the running per-turn process

  LaneAdapter adapter;
  EventRing ring;  // the kept lines; its newest number is the lane's `seq`

  std::uint64_t control_counter = 0;       // `claude` control requests sent: "ovix-<n>"
  std::uint64_t rpc_id = kFirstTurnRpcId;  // next `codex` turn request id
  std::vector<PendingPromptEntry> pending_prompts;
  std::deque<std::string> pending_turns;         // `codex` turns held until the thread exists
  std::optional<std::string> running_turn_id;    // the `codex` turn in progress
  std::optional<std::string> reported_model;     // the model `codex` chose on its own

  // `codex`'s model list: the models of the pages gathered so far, the id of the one page request
  // still waiting for its answer, and the last list fetched or why the fetch failed.
  std::vector<nlohmann::json> model_pages;
  std::optional<std::uint64_t> awaited_page;
  std::optional<ModelList> model_list;
  std::optional<std::string> model_list_error;

  // `sorl`: whether a turn that continued another session than the lane's was reported.
  bool sorl_mismatch_reported = false;

  std::optional<std::string> last_error;

  // Lines nobody used: counted (unknown) and labelled by type, at most 8 labels kept; and event
  // lines that could not be written, counted with the adapter's dropped lines.
  std::uint64_t unknown = 0;
  std::vector<std::string> unknown_types;
  std::uint64_t unwritable = 0;
};

// A new lane that has not started: the tool's adapter, every counter at its start. `grok` and
// `sorl` start with a placeholder session id made from `clock` and `pid` ("ovix-", 16 hex digits
// of nanoseconds, 6 of the process id); `clock` also stamps events that carry no time (empty:
// the system clock); `pid` defaults to this process's id.
AgentLane lane_new(Vendor vendor, std::string cwd, std::vector<std::string> vendor_args,
                   std::string agent_log_path, const WallClock& clock = {},
                   std::optional<std::uint32_t> pid = std::nullopt);

// Stores the lane's model, provider and effort; an empty text counts as none. The provider is
// kept for `sorl` only.
void lane_set_options(AgentLane& lane, std::optional<std::string> model,
                      std::optional<std::string> provider, std::optional<std::string> effort);

// Sets the tool's session id to resume. Refused with "the lane has already started" once a
// process ran, "not a vendor session id: <id as given>" for a text that cannot be one (empty
// once trimmed, white space or control characters inside, a leading "-", not UTF-8), and
// "no vendor session id (the first turn never finished)" for one of the lane's own placeholders.
Result<void> lane_resume_id(AgentLane& lane, std::string_view id);

// The session id to resume or address: the adapter's when the tool reported one, else the one
// stored by lane_resume_id (an empty one included); nothing when neither exists.
std::optional<std::string> lane_vendor_session_id(const AgentLane& lane);

// True while the lane has a process that has not been handled as ended.
bool lane_has_process(const AgentLane& lane);

// The lane's `seq`: the number of events converted so far.
std::uint64_t lane_seq(const AgentLane& lane);

// The kept lines with a `seq` above `since`, oldest first (lines that could not be written
// left out).
std::vector<std::string> lane_events_since(const AgentLane& lane, std::uint64_t since);

// The word the session record shows: "BLOCKED" while a prompt is pending; "IDLE" for a per-turn
// lane without a running turn; otherwise the adapter's "WORKING", "BLOCKED", "IDLE" or "EXITED".
std::string_view lane_agent_state(const AgentLane& lane);

// The lines reported as dropped: the adapter's count and the event lines that could not be
// written.
std::uint64_t lane_dropped_count(const AgentLane& lane);

}  // namespace ovix
