// What viewers and the client verbs can do to an agent lane: say a turn, answer a prompt,
// interrupt the running turn, change the permission mode, the model or the effort, and list the
// models. Each operation acts on the tool as its protocol wants and returns either what the
// asker is told (reply fields, event lines) or the refusal, an exact English message that
// reaches the asker as it stands. A refused operation leaves the lane as it was, except that a
// `say` on a per-turn lane has already stopped the finished process before a failed start.
//
// Per tool: `claude` is told at once over its control channel ("applies": "next_message");
// `codex`, `grok` and `sorl` take a new model or effort with their next turn ("next_turn"), and
// only models and efforts that their catalog lists. No model, provider or effort that begins
// with "-" is taken, so that `recover` never builds a command line in which one reads as a flag.
//
// Used from the holder's one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/child_processes.h"
#include "base/result.h"
#include "hold/lanes/agent_lane.h"
#include "hold/lanes/env_lookup.h"
#include "hold/lanes/model_catalog.h"

namespace ovix {

// What starting a tool's process needs besides the lane: the environment and the login shell;
// and the holder's children, through which what a turn left running is ended.
struct LaneWorld {
  EnvLookup env;
  std::string shell;
  WallClock clock;          // empty: the system clock
  ChildrenAccess children;  // empty: the holder's own
};

// The efforts a `claude` lane takes.
inline constexpr std::string_view kClaudeEfforts[] = {"low", "medium", "high", "xhigh", "max"};

// Whether `claude` takes `effort`: refused with "effort must be one of low|medium|high|xhigh|max"
// for a word that is not one of kClaudeEfforts (compared exactly).
Result<void> check_claude_effort(std::string_view effort);

// Whether a turn runs: for a per-turn lane, a process that has not reported its end; for the
// others, a process that works or waits on a prompt.
bool lane_turn_running(const AgentLane& lane);

// `say`: sends `text` as the next user turn, starting the tool's process when the lane needs
// one. The event lines to send at once (a `grok` turn's user message, which the tool does not
// report itself), or the refusal. A per-turn lane refuses it while what the last turn left
// running is being ended ("the last turn's processes are still being ended"; the holder holds a
// `say` back until then).
Result<std::vector<std::string>> lane_send_turn(AgentLane& lane, std::string_view text,
                                                const LaneWorld& world);

// `answer`: answers the pending prompt `id` with `answer`; `request` is the whole request, from
// which `updatedInput`, `message` (`claude`) and `pattern` (`sorl`) are read.
Result<void> lane_answer_prompt(AgentLane& lane, std::string_view id, std::string_view answer,
                                const nlohmann::json& request);

// `interrupt`: stops the running turn (`claude` and `codex` over their protocols, `grok` and
// `sorl` with SIGINT to the turn's process, whose end then reads as a cancelled turn).
Result<void> lane_interrupt(AgentLane& lane);

// `set_mode`: `claude` only.
Result<void> lane_set_mode(AgentLane& lane, std::string_view mode);

// `set_model`: the reply fields ("model", "applies", and "provider" when the lane now has one).
Result<nlohmann::json> lane_set_model(AgentLane& lane, std::string_view model,
                                      const std::optional<std::string>& provider,
                                      const LaneWorld& world);

// `set_effort`: the reply fields ("effort", "applies", and "model" for a catalog's lane).
Result<nlohmann::json> lane_set_effort(AgentLane& lane, std::string_view effort,
                                       const LaneWorld& world);

// `models`: the lane's catalog, or why there is none.
Result<ModelList> lane_models_reply(const AgentLane& lane, const LaneWorld& world);

}  // namespace ovix
