// Arbitrary commands and outputs through the pipeline's classifier, the task notice reader and
// the background task rules; and the same bytes as a transcript through the pipeline runs. None
// may crash, and every answer keeps the shape it promises; the runs of the text are those of its
// parsed rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/activity/agent_pipeline.h"
#include "core/activity/background_task.h"
#include "core/activity/pipeline_stages.h"
#include "core/activity/task_notices.h"
#include "fuzz_check.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace P = mox::AgentPipeline;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL splits a command from an output; without one the whole input is both.
  const std::size_t split = input.find('\0');
  const std::string_view command = input.substr(0, split);
  const std::string_view output = split == std::string_view::npos ? input : input.substr(split + 1);

  const std::vector<P::Stage> stages = P::classify(command);
  check(stages.size() <= 3);
  for (std::size_t i = 1; i < stages.size(); ++i) check(stages[i - 1] < stages[i]);
  for (const std::string& segment : P::segments(command)) check(!segment.empty());
  P::scriptsWritten(command);
  for (P::Stage stage : {P::Stage::build, P::Stage::test, P::Stage::deploy}) {
    const auto verdict = P::said(output, stage);
    check(!verdict || (stage != P::Stage::deploy && verdict->first != P::State::running));
  }
  P::exitCode(output);
  for (const P::Notice& notice : P::notifications(output)) check(!notice.id.empty() && notice.state != P::State::running);

  mox::BackgroundTask::classify(command);
  const std::int64_t max = size == 0 ? 0 : static_cast<std::int64_t>(data[0] % 24) - 4;
  mox::BackgroundTask::label(command, max);
  if (auto inner = mox::BackgroundTask::command(command)) check(inner->size() <= command.size());

  const auto echo = [](const std::string& path) { return std::optional<std::string>(path); };
  const std::vector<P::Run> runs = P::runs(input, echo);
  for (const P::Run& run : runs) {
    check(run.runs >= 1 && run.failures >= 0);
    check(run.ended.has_value() == false || run.state != P::State::running);
  }
  // The text walk passes rows over unparsed; it must give what every parsed row gives.
  check(runs == P::runs(mox::AgentStream::rows(input), echo));
  return 0;
}
