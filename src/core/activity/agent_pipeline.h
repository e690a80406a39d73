// The pipeline runs of an agent session: for each stage (build, test, deploy) the latest run the
// agent started through its shell tool ("Bash") or the worktree tool's gate run ("...qiv_gate_run"),
// read from the agent tool's transcript. A run has its label, when it started and ended, whether
// it is running, passed, failed or stopped, its exit status, how many times the stage ran and how
// many of those results failed, and a verdict read from the output (pipeline_stages.h).
//
// How a transcript settles a run:
//   - a tool call whose command classifies starts a run of each of its stages; it replaces the
//     stage's latest run, and the stage's count goes up;
//   - the call's tool result settles it: an error result with "Exit code <n>" failed (even when
//     interrupted), another error stopped when interrupted and failed otherwise, a good result
//     passed (stopped when interrupted); the output tables may turn passed into failed and back;
//   - a result that says the command went to the background leaves the run running until a task
//     notice for the call's id settles it (task_notices.h); the notice's output file is read
//     through the caller's `readOutput` for the verdict;
//   - a refused call ("Permission for", "User rejected", ...) never ran: where it is still the
//     stage's latest call it is undone, the run it replaced is the latest again and the stage's
//     count is what it was before; where a later call has taken the stage over, that call stays
//     the latest and the refused one stays counted among the calls started.
// Runs are kept per tool-use id, and the latest run of a stage and the run a call replaced are
// ids: a call undone after other calls of its stage settled brings back the settled run, never a
// stale copy of it, and a call that is undone is taken out of the chain of replaced runs, so no
// run is left "running" for ever by a refusal. A run without a result by the end of the
// transcript is running.
//
// Times are seconds since the epoch, from each row's "timestamp" with a fraction of a second
// (AgentStream::rowTime). Nothing is kept between calls; the only effect is calling
// `readOutput`, synchronously. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/activity/pipeline_stages.h"
#include "core/transcript/transcript_rows.h"

namespace mox::AgentPipeline {

struct Run {
  Stage stage = Stage::build;
  State state = State::running;
  std::optional<double> at;     // the call's row time
  std::optional<double> ended;  // the settling row's time; none while running
  std::string command;          // the run's label: the first line of its description or command
  std::optional<std::int64_t> exit;
  std::int64_t runs = 1;        // times the stage was started, at least 1
  std::int64_t failures = 0;    // results of the stage that ended failed
  std::optional<std::string> verdict;
  friend bool operator==(const Run&, const Run&) = default;
};

// The text of an output file, or none; called only for task notices that name one.
using ReadOutput = std::function<std::optional<std::string>(const std::string& path)>;

// At most one run per stage, in the order build, test, deploy; empty when the transcript holds
// no pipeline command.
std::vector<Run> runs(const std::vector<AgentStream::Row>& rows, const ReadOutput& readOutput);
// The same over the transcript's JSONL text, one row parsed at a time.
std::vector<Run> runs(std::string_view jsonl, const ReadOutput& readOutput);

// Whether a tool result says the call was turned away before its command ran: it begins with
// "Permission for", "PreToolUse:", "<tool_use_error>", "The user doesn't want" or
// "User rejected".
bool refused(std::string_view text);

// The JSON form of a run: keys named as the fields, stage and state as their raw values, times
// as numbers of seconds since the epoch, absent optionals left out. Reading requires "stage",
// "state", "command", "runs" and "failures" (whole numbers); a value of another type refuses the
// run.
nlohmann::json toJSON(const Run& run);
std::optional<Run> runFromJSON(const nlohmann::json& value);

}  // namespace mox::AgentPipeline
