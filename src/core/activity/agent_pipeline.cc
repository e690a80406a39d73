#include "core/activity/agent_pipeline.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include <string.h>

#include "base/json_fields.h"
#include "core/activity/task_notices.h"
#include "core/transcript/agent_feed.h"

namespace mox::AgentPipeline {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kStages = 3;
constexpr std::array<Stage, kStages> kAllStages{Stage::build, Stage::test, Stage::deploy};

std::size_t slot(Stage stage) { return static_cast<std::size_t>(stage); }

// One call of the tool, by stage: what it started, or the id of a run it replaced.
template <typename T>
using PerStage = std::array<std::optional<T>, kStages>;

struct Tally {
  std::int64_t runs = 0;
  std::int64_t fails = 0;
};

class Derivation {
 public:
  explicit Derivation(const ReadOutput& readOutput) : readOutput_(readOutput) {}

  void row(const Json& d) {
    const std::optional<double> at = AgentStream::rowTime(d);

    if (std::optional<std::string> text = notificationText(d)) {
      for (Notice& n : notifications(*text)) {
        if (!pending_.contains(n.id)) continue;
        std::optional<std::string> output;
        if (n.outputFile && readOutput_) output = readOutput_(*n.outputFile);
        settle(n.id, n.state, n.exit, at, output);
      }
    }

    const std::string* type = ovix::json::text_field(d, "type");
    if (type == nullptr || (*type != "assistant" && *type != "user")) return;
    const Json* message = ovix::json::object_field(d, "message");
    if (message == nullptr) return;
    const Json* content = ovix::json::field(*message, "content");
    if (content == nullptr || !content->is_array() || !ovix::json::is_list_of_objects(*content)) return;

    for (const Json& block : *content) {
      const std::string* kind = ovix::json::text_field(block, "type");
      if (kind == nullptr) continue;
      if (*kind == "tool_use") {
        toolUse(block, at);
      } else if (*kind == "tool_result") {
        toolResult(d, block, at);
      }
    }
  }

  // Some call that started a run has not settled yet.
  bool callsPending() const { return !pending_.empty(); }

  std::vector<Run> finish() const {
    std::vector<Run> out;
    for (Stage stage : kAllStages) {
      const std::optional<std::string>& id = current_[slot(stage)];
      if (!id) continue;
      const Run* run = runOf(*id, stage);
      if (run == nullptr) continue;
      Run shown = *run;
      shown.runs = std::max<std::int64_t>(tally_[slot(stage)].runs, 1);
      shown.failures = tally_[slot(stage)].fails;
      out.push_back(std::move(shown));
    }
    return out;
  }

 private:
  void toolUse(const Json& block, const std::optional<double>& at) {
    const std::string* id = ovix::json::text_field(block, "id");
    if (id == nullptr) return;
    const std::string_view name = AgentFeed::toolName(block);
    const Json& input = AgentFeed::toolInput(block);
    if (const std::string* command = ovix::json::text_field(input, "command"); name == "Bash" && command != nullptr) {
      std::vector<Stage> stages = classify(*command);
      if (stages.empty()) return;
      const std::string* description = ovix::json::text_field(input, "description");
      const std::string_view label = description != nullptr ? *description : *command;
      start(*id, std::move(stages), AgentFeed::firstLine(label).value_or("shell"), at);
    } else if (name.ends_with("qiv_gate_run")) {
      const std::string* unit = ovix::json::text_field(input, "name");
      start(*id, {Stage::test}, "qiv gate " + (unit != nullptr ? *unit : std::string("run")), at);
    }
  }

  void start(const std::string& id, std::vector<Stage> stages, const std::string& title,
             const std::optional<double>& at) {
    PerStage<std::string>& replaced = displaced_[id];
    replaced = {};
    PerStage<Run>& started = runs_[id];
    for (Stage stage : stages) {
      // A call whose id is already the stage's latest (an id written twice) replaces nothing:
      // undoing it must not bring back its own new run.
      if (current_[slot(stage)] && *current_[slot(stage)] != id) replaced[slot(stage)] = current_[slot(stage)];
    }
    for (Stage stage : stages) {
      tally_[slot(stage)].runs += 1;
      current_[slot(stage)] = id;
      started[slot(stage)] = Run{stage, State::running, at, std::nullopt, title, std::nullopt, 1, 0, std::nullopt};
    }
    pending_[id] = std::move(stages);
  }

  void toolResult(const Json& d, const Json& block, const std::optional<double>& at) {
    const std::string* id = ovix::json::text_field(block, "tool_use_id");
    if (id == nullptr || !pending_.contains(*id)) return;
    const std::string_view text = AgentFeed::resultText(ovix::json::field(block, "content")).value_or("");
    bool interrupted = false;
    if (const Json* result = ovix::json::object_field(d, "toolUseResult")) interrupted = ovix::json::is_true(*result, "interrupted");

    if (text.starts_with("Command running in background")) return;
    if (ovix::json::is_true(block, "is_error")) {
      if (std::optional<std::int64_t> code = exitCode(text)) {
        settle(*id, State::failed, code, at, std::string(text));
      } else if (refused(text)) {
        rollBack(*id);
      } else {
        settle(*id, interrupted ? State::stopped : State::failed, std::nullopt, at, std::nullopt);
      }
    } else {
      settle(*id, interrupted ? State::stopped : State::passed,
             interrupted ? std::nullopt : std::optional<std::int64_t>(0), at, std::string(text));
    }
  }

  void settle(const std::string& id, State state, const std::optional<std::int64_t>& exit,
              const std::optional<double>& at, const std::optional<std::string>& output) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    const std::vector<Stage> stages = found->second;
    if (state != State::running) {
      pending_.erase(found);
      displaced_.erase(id);
    }
    PerStage<Run>& started = runs_[id];
    for (Stage stage : stages) {
      State result = state;
      std::optional<std::string> verdict;
      if ((state == State::passed || state == State::failed) && output && stage != Stage::deploy) {
        if (auto read = said(*output, stage)) {
          result = read->first;
          verdict = std::move(read->second);
        }
      }
      if (result == State::failed) tally_[slot(stage)].fails += 1;
      // The run is settled whether or not it is still the stage's latest, so that undoing a
      // later call brings it back settled.
      if (std::optional<Run>& run = started[slot(stage)]) {
        run->state = result;
        run->exit = exit;
        run->verdict = std::move(verdict);
        run->ended = result != State::running ? at : std::nullopt;
      }
    }
  }

  void rollBack(const std::string& id) {
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    const std::vector<Stage> stages = found->second;
    const PerStage<std::string> replaced = displaced_[id];
    for (Stage stage : stages) {
      // Undone only where the call is still the stage's latest; a stage that a later call has
      // taken over keeps its count of calls started.
      std::optional<std::string>& latest = current_[slot(stage)];
      if (latest && *latest == id) {
        latest = replaced[slot(stage)];
        tally_[slot(stage)].runs -= 1;
      }
      // A later call that replaced this one replaced, in truth, what this one had replaced.
      for (auto& [other, theirs] : displaced_) {
        if (other != id && theirs[slot(stage)] && *theirs[slot(stage)] == id) theirs[slot(stage)] = replaced[slot(stage)];
      }
    }
    pending_.erase(found);
    displaced_.erase(id);
  }

  const Run* runOf(const std::string& id, Stage stage) const {
    const auto found = runs_.find(id);
    if (found == runs_.end() || !found->second[slot(stage)]) return nullptr;
    return &*found->second[slot(stage)];
  }

  const ReadOutput& readOutput_;
  std::unordered_map<std::string, std::vector<Stage>> pending_;
  std::unordered_map<std::string, PerStage<std::string>> displaced_;
  std::unordered_map<std::string, PerStage<Run>> runs_;
  PerStage<std::string> current_;
  std::array<Tally, kStages> tally_{};
};

}  // namespace

std::vector<Run> runs(const std::vector<AgentStream::Row>& rows, const ReadOutput& readOutput) {
  Derivation derivation(readOutput);
  for (const AgentStream::Row& r : rows) derivation.row(r.d);
  return derivation.finish();
}

namespace {

// Whether a row can start or settle a run, judged on its text before it is parsed: most of a
// transcript's rows are prose or the results of calls that started no run, and parsing them was
// most of what a derivation cost. A row starts a run only through a tool call (the value
// "tool_use", quotes included, which "tool_use_id" does not hold); it settles one through a tool
// result or a task notice, and only while some call is pending. JSON may write any character as
// \uXXXX (letters have no shorter escape), so a line holding "\u" is always parsed.
bool mayChangeRuns(std::string_view line, bool callsPending) {
  const auto holds = [&](std::string_view needle) {
    return ::memmem(line.data(), line.size(), needle.data(), needle.size()) != nullptr;
  };
  if (holds("\"tool_use\"") || holds("\\u")) return true;
  return callsPending && (holds("tool_result") || holds(noticeOpener));
}

}  // namespace

std::vector<Run> runs(std::string_view jsonl, const ReadOutput& readOutput) {
  Derivation derivation(readOutput);
  AgentStream::forEachLine(jsonl, [&](std::string_view line) {
    if (!mayChangeRuns(line, derivation.callsPending())) return;
    if (std::optional<Json> d = ovix::json::parse_object(line)) derivation.row(*d);
  });
  return derivation.finish();
}

bool refused(std::string_view text) {
  for (std::string_view prefix :
       {"Permission for", "PreToolUse:", "<tool_use_error>", "The user doesn't want", "User rejected"}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

Json toJSON(const Run& run) {
  Json out = Json::object();
  out["stage"] = std::string(rawValue(run.stage));
  out["state"] = std::string(rawValue(run.state));
  if (run.at) out["at"] = *run.at;
  if (run.ended) out["ended"] = *run.ended;
  out["command"] = run.command;
  if (run.exit) out["exit"] = *run.exit;
  out["runs"] = run.runs;
  out["failures"] = run.failures;
  if (run.verdict) out["verdict"] = *run.verdict;
  return out;
}

std::optional<Run> runFromJSON(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* stage = ovix::json::text_field(value, "stage");
  const std::string* state = ovix::json::text_field(value, "state");
  const std::string* command = ovix::json::text_field(value, "command");
  const Json* runsValue = ovix::json::field(value, "runs");
  const Json* failuresValue = ovix::json::field(value, "failures");
  if (stage == nullptr || state == nullptr || command == nullptr || runsValue == nullptr || failuresValue == nullptr) {
    return std::nullopt;
  }
  Run run;
  const std::optional<Stage> s = stageFrom(*stage);
  const std::optional<State> t = stateFrom(*state);
  const std::optional<std::int64_t> count = ovix::json::integral(*runsValue);
  const std::optional<std::int64_t> failures = ovix::json::integral(*failuresValue);
  if (!s || !t || !count || !failures) return std::nullopt;
  run.stage = *s;
  run.state = *t;
  run.command = *command;
  run.runs = *count;
  run.failures = *failures;
  for (auto [key, field] : {std::pair<std::string_view, std::optional<double>*>{"at", &run.at}, {"ended", &run.ended}}) {
    if (const Json* member = ovix::json::field(value, key)) {
      *field = ovix::json::number(*member);
      if (!*field) return std::nullopt;
    }
  }
  if (const Json* exit = ovix::json::field(value, "exit")) {
    run.exit = ovix::json::integral(*exit);
    if (!run.exit) return std::nullopt;
  }
  if (const Json* verdict = ovix::json::field(value, "verdict")) {
    if (!verdict->is_string()) return std::nullopt;
    run.verdict = verdict->get<std::string>();
  }
  return run;
}

}  // namespace mox::AgentPipeline
