/*
 * Carries out what is asked of a lane: send a turn, answer a prompt, interrupt, change mode, model
 * or effort, and list models. A per-turn lane gets a new process for each turn, while the others
 * start one when none exists and are then written to on its input. Model and effort changes go to
 * Claude at once; for the other tools they are checked against the model list and stored on the
 * lane for the next turn. Refusals come back as errors, and the stored model, effort and prompts
 * change only after the checks or the write succeeded.
 */
#include "hold/lanes/lane_operations.h"

#include <algorithm>
#include <csignal>

#include "base/text_lines.h"

#include "hold/lanes/adapter_toolkit.h"
#include "hold/lanes/claude_control.h"
#include "hold/lanes/codex_session.h"
#include "hold/lanes/lane_output.h"
#include "hold/lanes/lane_process.h"
#include "hold/lanes/lane_stdin.h"

namespace ovix {

using Json = nlohmann::json;

namespace {

constexpr std::string_view kNoClaudeYet = "no claude process yet; say something first";
constexpr auto kExited = static_cast<std::uint8_t>(LaneState::Exited);

// Success means that the request was written; the tool's reply to it is not waited for.
Result<void> send_control(AgentLane& lane, std::string_view subtype, Json request) {
  if (!lane_control_request(lane, subtype, std::move(request)).written) {
    return Error{std::string(kControlNotWritten)};
  }
  return {};
}

}  // namespace

Result<void> check_claude_effort(std::string_view effort) {
  if (std::find(std::begin(kClaudeEfforts), std::end(kClaudeEfforts), effort) != std::end(kClaudeEfforts)) {
    return {};
  }
  return Error{"effort must be one of low|medium|high|xhigh|max"};
}

bool lane_turn_running(const AgentLane& lane) {
  if (!lane_has_process(lane)) return false;
  const std::uint8_t activity = adapter_activity(lane.adapter);
  // Adapters start idle, so a per-turn process that has printed nothing yet must count as running
  // too; only a reported end finishes its turn.
  if (lane.per_turn) return activity != kExited;
  // Below idle lie working (0) and blocked (1). An unanswered prompt also keeps the turn running,
  // whatever the adapter says.
  return !lane.pending_prompts.empty() ||
         activity < static_cast<std::uint8_t>(LaneState::Idle);
}

// Returns the event lines the lane made itself for the caller to pass on; the list is empty unless
// a `grok` turn was started.
Result<std::vector<std::string>> lane_send_turn(AgentLane& lane, std::string_view text,
                                                const LaneWorld& world) {
  std::vector<std::string> lines;
  if (lane.per_turn) {
    // Processes left from the last turn must be gone first, so that two turns of one lane do not
    // run side by side.
    if (lane.leftovers) return Error{"the last turn's processes are still being ended"};
    if (lane_has_process(lane)) {
      if (adapter_activity(lane.adapter) != kExited) return Error{"a turn is still running"};
      // The tool has reported its end but its process is still there, so it is stopped to make way
      // for the new one.
      lane_stop(lane, world.children);
    }
    // The text is given to the new process at its start, so nothing is written to its input here.
    Result<void> started = lane_spawn(lane, std::string(text), world.env, world.shell);
    if (!started.ok()) return started.error();
    if (lane.vendor == Vendor::Grok) {
      // `grok` does not report the prompt back: the lane shows it itself.
      LaneEvent said;
      said.source = Vendor::Grok;
      said.record = event_base(adapter_session_id(lane.adapter), std::nullopt,
                               agent::UserMessage{std::string(text)}, world.clock);
      std::string line = agent_event_to_json(lane, said);
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
  }
  if (!lane_has_process(lane)) {
    // Started without a text: the turn follows as a message of its own below.
    Result<void> started = lane_spawn(lane, std::nullopt, world.env, world.shell);
    if (!started.ok()) return started.error();
  }
  if (lane.vendor == Vendor::Claude) {
    if (!lane_write_json(lane, claude_user_turn(text))) return Error{"could not write the turn"};
    return lines;
  }
  const std::string& thread = adapter_session_id(lane.adapter);
  if (thread.empty()) {
    // The thread does not exist yet: the turn waits for the session's start, behind those said
    // before it. Past the bound the asker is told rather than the turn kept without end.
    if (lane.pending_turns.size() >= kMaxHeldTurns) {
      return Error{"codex has not started its thread yet; " + std::to_string(lane.pending_turns.size()) +
                   " turns already wait for it"};
    }
    // This counts as success for the asker, although nothing has been written to the tool yet.
    lane.pending_turns.emplace_back(text);
    return lines;
  }
  if (!codex_turn_start(lane, thread, text)) return Error{"could not write the turn"};
  return lines;
}

Result<void> lane_answer_prompt(AgentLane& lane, std::string_view id, std::string_view answer,
                                const Json& request) {
  const auto prompt = std::find_if(lane.pending_prompts.begin(), lane.pending_prompts.end(),
                                   [id](const PendingPromptEntry& p) { return p.request_id == id; });
  // Checked before anything is written, so an answer to an unknown or already answered prompt does
  // not reach the tool.
  if (prompt == lane.pending_prompts.end()) return Error{"no pending prompt " + std::string(id)};
  bool written = false;
  switch (lane.vendor) {
    case Vendor::Claude:
      written = lane_write_json(
          lane, claude_answer(id, claude_prompt_decision(*prompt, answer, request)));
      break;
    case Vendor::Codex:
      written = lane_write_json(lane, codex_answer(id, answer));
      break;
    case Vendor::Sorl: {
      Json line = {{"type", "permission_prompt_response"}, {"id", id}, {"response", answer}};
      // The pattern is passed on as it came, and the key is left out when the request has none.
      if (has_key(request, "pattern")) line["pattern"] = field(request, "pattern");
      written = lane_write_json(lane, line);
      break;
    }
    case Vendor::Grok:
      break;  // `grok` takes no answers on its input
  }
  // Also reached for `grok`, where nothing sets the flag.
  if (!written) return Error{"the lane could not deliver the answer"};
  // Removed only once the answer is written; after a failed write the prompt stays and can be
  // answered again.
  lane.pending_prompts.erase(prompt);
  return {};
}

// Claude and Codex are asked over their input and keep their process; the other tools are sent
// SIGINT, which is expected to end the process with the turn.
Result<void> lane_interrupt(AgentLane& lane) {
  if (!lane_turn_running(lane)) return Error{"no turn is running"};
  switch (lane.vendor) {
    case Vendor::Claude:
      return send_control(lane, "interrupt", Json::object());
    case Vendor::Codex: {
      // turn/interrupt must name the turn, and its id is known only after the tool has reported
      // it.
      if (!lane.running_turn_id) return Error{"codex has not reported the running turn's id yet"};
      if (!codex_turn_interrupt(lane, adapter_session_id(lane.adapter), *lane.running_turn_id)) {
        return Error{"could not write turn/interrupt"};
      }
      return {};
    }
    case Vendor::Grok:
    case Vendor::Sorl:
      break;
  }
  // A process whose end was already collected is not signalled: its pid may be another's now.
  const pid_t pid = lane.child && !lane.child->exit_status ? lane.child->pid : 0;
  // Zero has to be caught, because kill with pid 0 would signal the holder's own process group.
  if (pid == 0) return Error{"no process"};
  if (::kill(pid, SIGINT) != 0) return Error{"SIGINT to " + std::to_string(pid) + " failed"};
  // Set only after the signal went out; lane_end_events reads it to show the turn as cancelled
  // instead of failed.
  lane.interrupted = true;
  return {};
}

Result<void> lane_set_mode(AgentLane& lane, std::string_view mode) {
  if (lane.vendor != Vendor::Claude) {
    return Error{"set_mode is not routed for " + std::string(word(lane.vendor))};
  }
  if (!lane_has_process(lane)) return Error{std::string(kNoClaudeYet)};
  return send_control(lane, "set_permission_mode", claude_permission_mode_request(mode));
}

Result<Json> lane_set_model(AgentLane& lane, std::string_view model,
                            const std::optional<std::string>& provider, const LaneWorld& world) {
  if (trim_space(model).empty()) return Error{"set_model needs a model"};
  // Both names are checked ahead of the vendor split, so this also covers Claude, whose models are
  // not looked up in any list.
  if (Result<void> name = check_not_flag_like("model", model); !name.ok()) return name.error();
  if (provider) {
    Result<void> name = check_not_flag_like("provider", *provider);
    if (!name.ok()) return name.error();
  }
  if (lane.vendor == Vendor::Claude) {
    if (!lane_has_process(lane)) return Error{std::string(kNoClaudeYet)};
    Result<void> sent = send_control(lane, "set_model", claude_set_model_request(model));
    if (!sent.ok()) return sent.error();
    lane.model = std::string(model);
    return Json{{"model", model}, {"applies", "next_message"}};
  }
  // A Codex lane without a fetched list stops here with the reason, so its model cannot be set
  // before the list has arrived.
  Result<ModelList> list = lane_models_reply(lane, world);
  if (!list.ok()) return list.error();
  std::optional<std::string> filter;
  // A `grok` lane searches this provider alone, whatever the caller passed. A `sorl` lane narrows
  // the search only when a non-empty provider was given, and Codex searches its list unfiltered.
  if (lane.vendor == Vendor::Grok) filter = "xai";
  if (lane.vendor == Vendor::Sorl && provider && !provider->empty()) filter = provider;
  Result<ModelEntry> entry = check_model_in_catalog(*list, model, filter);
  if (!entry.ok()) return entry.error();
  // The catalog is another program's file: what it names is checked as a request's value is.
  if (Result<void> name = check_not_flag_like("model", entry->id); !name.ok()) return name.error();
  if (entry->provider) {
    Result<void> name = check_not_flag_like("provider", *entry->provider);
    if (!name.ok()) return name.error();
  }
  // An effort chosen earlier must also fit the new model. The change is refused while the old
  // model is still in place, so the stored pair stays usable.
  if (lane.effort) {
    if (Result<void> supported = check_effort_supported(*entry, *lane.effort); !supported.ok()) {
      return Error{supported.error().message + " (the effort set earlier); set an effort " +
                   entry->id + " supports first"};
    }
  }
  // Every check has passed by now. The list's own id is stored, not the text that was asked for.
  lane.model = entry->id;
  // Assigned on each change, so a provider from an earlier model does not linger.
  lane.provider = lane.vendor == Vendor::Sorl ? entry->provider : std::nullopt;
  Json reply = {{"model", entry->id}, {"applies", "next_turn"}};
  if (lane.provider) reply["provider"] = *lane.provider;
  return reply;
}

Result<Json> lane_set_effort(AgentLane& lane, std::string_view effort, const LaneWorld& world) {
  if (lane.vendor == Vendor::Claude) {
    // Claude's efforts come from a fixed list, so no model has to be known; a bad word is refused
    // before the process is looked for.
    if (Result<void> taken = check_claude_effort(effort); !taken.ok()) return taken.error();
    if (!lane_has_process(lane)) return Error{std::string(kNoClaudeYet)};
    Result<void> sent = send_control(lane, "apply_flag_settings", claude_effort_request(effort));
    if (!sent.ok()) return sent.error();
    lane.effort = std::string(effort);
    return Json{{"effort", effort}, {"applies", "next_message"}};
  }
  if (Result<void> name = check_not_flag_like("effort", effort); !name.ok()) return name.error();
  Result<ModelList> list = lane_models_reply(lane, world);
  if (!list.ok()) return list.error();
  std::optional<std::string> model = lane.model;
  // Without a chosen model, Codex can still be judged by the one it reported itself. The other
  // tools have no such fallback and need set_model first.
  if (!model && lane.vendor == Vendor::Codex) model = lane.reported_model;
  if (!model) {
    return Error{"set a model first: " + std::string(word(lane.vendor)) +
                 " starts on its own configured model, which ovix does not read"};
  }
  // The provider stored with the model narrows the lookup, so the effort is checked against the
  // same entry that was chosen.
  Result<ModelEntry> entry = check_model_in_catalog(*list, *model, lane.provider);
  if (!entry.ok()) return entry.error();
  if (Result<void> supported = check_effort_supported(*entry, effort); !supported.ok()) {
    return supported.error();
  }
  lane.effort = std::string(effort);
  return Json{{"effort", effort}, {"model", entry->id}, {"applies", "next_turn"}};
}

Result<ModelList> lane_models_reply(const AgentLane& lane, const LaneWorld& world) {
  switch (lane.vendor) {
    case Vendor::Claude:
      return Error{"claude takes its aliases and full ids as given; it publishes no list"};
    case Vendor::Codex:
      // The order matters: a list already held is served first, then a stored fetch error, and
      // only then is a missing process told apart from an answer still awaited.
      if (lane.model_list) return *lane.model_list;
      if (lane.model_list_error) return Error{*lane.model_list_error};
      if (!lane_has_process(lane)) return Error{"no codex process yet; say something first"};
      return Error{"codex has not answered model/list yet; retry"};
    case Vendor::Grok:
    case Vendor::Sorl:
      break;
  }
  // The catalog is read through the environment lookup, so these tools can list models without a
  // process.
  return sorl_catalog_models(lane.vendor, world.env);
}

}  // namespace ovix
