// Pipeline runs of a 50 MB synthetic agent transcript (prompts, prose, shell calls of which some
// build, test or deploy, their outputs of a few KiB, file reads, background calls settled by
// task notices, refused calls), beside the floor it stands on: a plain parse of the same lines
// into rows, doing nothing with them. The target is runs within 1.1x of the floor.
//
// And the classifier alone: nanoseconds per command over a corpus of 10,000 commands (simple
// ones, chains, wrappers, quoted separators, heredoc scripts), reported as "ns/command".
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_lines.h"
#include "core/activity/agent_pipeline.h"
#include "core/activity/pipeline_stages.h"
#include "core/transcript/transcript_rows.h"

namespace {

using Json = nlohmann::json;
using ovix::bench::Rng;

// Times the pipeline and its command classifier on synthetic input built from this command list.
// transcript() strings together prompts, prose and tool calls with their results, using command(),
// output() and stamp() for the parts, and fifty() keeps one 50 MiB copy that the floor and the
// pipeline benchmark share. The classifier benchmark skips the transcript and draws its own corpus
// from command(). Generators start from a fixed state, so the input depends on the order of the
// draws: adding or moving one changes everything after it.
const char* kCommands[] = {
    "cargo build --release",
    "cargo test --workspace 2>&1 | tail -40",
    "cd web && npm run build && npm test",
    "git status --short",
    "ls -la src/",
    "rg -n \"fn main\" src",
    "FOO=1 sudo make test",
    "timeout 600 pytest -q tests/",
    "git commit -m 'run tests; deploy later'",
    "./scripts/deploy-prod.sh --yes",
    "xcodebuild -scheme App -destination 'platform=iOS Simulator' test",
    "npx playwright test --reporter=line",
    "docker buildx build -t app .",
    "cat > ci.sh <<'EOF'\nset -e\ncargo build\ncargo test\nEOF\nchmod +x ci.sh && ./ci.sh",
    "grep -c ok <<< \"$out\" && go vet ./...",
    "python3 -m unittest discover -s tests",
    "sed -n '1,80p' src/core/activity/agent_pipeline.cc",
    "tarnel run -- cargo nextest run",
    "echo \"done\" \\; make -j8",
    "caffeinate -i make all",
};

// Takes one listed command, chains a second onto it one time in four, and adds a trailing shell
// comment one time in eight. The words of that comment may contain a line feed, in which case the
// rest of them stands on a line of its own, outside the comment.
std::string command(Rng& rng) {
  std::string out = kCommands[rng.below(std::size(kCommands))];
  if (rng.below(4) == 0) out += std::string(" && ") + kCommands[rng.below(std::size(kCommands))];
  if (rng.below(8) == 0) out += " # " + ovix::bench::words(rng, 2, 8);
  return out;
}

// Adds whole lines until the size is reached, so the text can run past `bytes` by part of a line,
// plus the closing line. Three of the four draws end it with a test or build summary; the fourth
// leaves it without one.
std::string output(Rng& rng, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += ovix::bench::words(rng, 6, 14) + "\n";
  switch (rng.below(4)) {
    case 0: out += "test result: ok. 42 passed; 0 failed\n"; break;
    case 1: out += "    Finished `release` profile [optimized] in 12.3s\n"; break;
    case 2: out += "===== 3 failed, 120 passed in 4.20s =====\n"; break;
    default: break;
  }
  return out;
}

// Reads n as seconds into a fixed day, with n % 1000 as the milliseconds: 3725 gives 01:02:05.725.
// The hour wraps at 24, so from 86400 on the times start again at midnight.
std::string stamp(std::size_t n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2025-06-01T%02zu:%02zu:%02zu.%03zuZ", (n / 3600) % 24, (n / 60) % 60, n % 60, n % 1000);
  return buf;
}

// Checks the size only between turns, so a call is never cut off from its result and the text ends
// somewhat past `target`.
std::string transcript(std::size_t target) {
  Rng rng;
  std::string out;
  std::size_t n = 0;
  while (out.size() < target) {
    ++n;
    // The turn number makes the id unique. The call, its result and any later notice all carry it,
    // and it is what ties the three together.
    const std::string id = "toolu_" + std::to_string(n);
    Json call;
    Json result;
    // Of ten values, two give a prompt, two prose, four a Bash call and two a Read call. The first
    // two kinds end the turn with `continue`, so everything further down deals with calls only.
    const std::size_t kind = rng.below(10);
    if (kind < 2) {
      out += Json{{"type", "user"}, {"timestamp", stamp(n)}, {"message", {{"role", "user"}, {"content", ovix::bench::words(rng, 10, 60)}}}}.dump() + "\n";
      continue;
    }
    if (kind < 4) {
      out += Json{{"type", "assistant"}, {"timestamp", stamp(n)},
                  {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "text"}, {"text", ovix::bench::words(rng, 20, 200)}}})}}}}.dump() + "\n";
      continue;
    }
    const bool bash = kind < 8;
    const Json input = bash ? Json{{"command", command(rng)}, {"description", ovix::bench::words(rng, 2, 6)}}
                            : Json{{"file_path", "/Users/dev/src/app/main.cc"}};
    out += Json{{"type", "assistant"}, {"timestamp", stamp(n)},
                {"message", {{"role", "assistant"}, {"content", Json::array({{{"type", "tool_use"}, {"id", id}, {"name", bash ? "Bash" : "Read"}, {"input", input}}})}}}}.dump() + "\n";
    // Picks the outcome out of twenty: 0 is a refusal, 1 a background start, 2 and 3 a failure
    // with exit code 1, and the other sixteen keep the plain output. The draw does not look at the
    // tool, so Read calls get these outcomes too.
    const std::size_t how = rng.below(20);
    // Between 512 and 6511 bytes are asked for. The text is drawn even where a refusal or
    // background message then replaces it.
    std::string text = output(rng, 512 + rng.below(6000));
    bool error = false;
    if (how == 0) {
      text = "Permission for Bash has been denied.";
      error = true;
    } else if (how == 1) {
      text = "Command running in background with ID: bash_" + std::to_string(n);
    } else if (how < 4) {
      text = "Exit code 1\n" + text;
      error = true;
    }
    Json block = {{"type", "tool_result"}, {"tool_use_id", id}, {"content", text}};
    // The field is left out on success rather than written as false, so rows of both shapes occur
    // in the input.
    if (error) block["is_error"] = true;
    out += Json{{"type", "user"}, {"timestamp", stamp(n + 1)}, {"message", {{"role", "user"}, {"content", Json::array({block})}}}}.dump() + "\n";
    // A background call has so far only announced its start. This notice, a user row with plain
    // string content, reports its completion under the same id.
    if (how == 1) {
      const std::string notice = "<task-notification>\n<tool-use-id>" + id + "</tool-use-id>\n<output-file>/tmp/t/" + id +
                                 ".output</output-file>\n<status>completed</status>\n<summary>exit code 0</summary>\n</task-notification>";
      out += Json{{"type", "user"}, {"timestamp", stamp(n + 2)}, {"message", {{"role", "user"}, {"content", notice}}}}.dump() + "\n";
    }
  }
  return out;
}

// Built on the first call and kept. The benchmarks take the reference before their timed loop,
// which leaves the generation out of the measurement.
const std::string& fifty() {
  static const std::string text = transcript(50u << 20);
  return text;
}

void BM_PlainRows(benchmark::State& state) {
  const std::string& text = fifty();
  for (auto _ : state) {
    std::size_t rows = 0;
    // The row is handed to DoNotOptimize so that the compiler cannot drop the parse as unused
    // work.
    mox::AgentStream::forEachRow(text, [&](std::int64_t, Json&& row) {
      benchmark::DoNotOptimize(row);
      ++rows;
    });
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PipelineRuns(benchmark::State& state) {
  const std::string& text = fifty();
  const std::string tail = "running 3 tests\ntest result: ok. 3 passed\n";
  for (auto _ : state) {
    // The callback ignores its argument and returns the same two-line tail each time, so it adds
    // no file access to the timing.
    std::vector<mox::AgentPipeline::Run> runs =
        mox::AgentPipeline::runs(text, [&](const std::string&) { return std::optional<std::string>(tail); });
    benchmark::DoNotOptimize(runs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PipelineRuns)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ClassifyCommands(benchmark::State& state) {
  // A fresh generator gives the same 10,000 commands on each call, whichever other benchmarks ran
  // before.
  Rng rng;
  std::vector<std::string> corpus;
  for (int i = 0; i < 10000; ++i) corpus.push_back(command(rng));
  for (auto _ : state) {
    for (const std::string& c : corpus) {
      std::vector<mox::AgentPipeline::Stage> stages = mox::AgentPipeline::classify(c);
      benchmark::DoNotOptimize(stages);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * corpus.size()));
  // Time per (commands / 1e9) per iteration, inverted: nanoseconds per command.
  state.counters["ns/command"] = benchmark::Counter(static_cast<double>(corpus.size()) * 1e-9,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifyCommands)->Unit(benchmark::kMillisecond);

}  // namespace
