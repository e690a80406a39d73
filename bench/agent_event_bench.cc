// Reading and re-writing agent event lines, against the floor of a plain nlohmann parse of the
// same lines. The lines are a lane's event log as it usually looks: mostly short text deltas,
// with tool calls and their results, prompts, turn ends and the odd notice between them.
//
//   build/bench/agent_event_bench --benchmark_counters_tabular=true
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_lines.h"
#include "rude/agent_event.h"
#include "rude/sorl_adapter.h"

namespace {

using namespace ovix;
using namespace ovix::agent;
using Json = nlohmann::json;
using bench::Rng;
using bench::words;

// Serializes 100,000 generated events into lines once, then times parsing, reading, writing and
// decoding them. make_event draws one event from a generator with a fixed starting state, and
// lines() stores its serialized form for the life of the process. The benchmarks all start from
// those stored lines, and report() derives their rates from the same line and byte totals, so the
// results can be set side by side.
constexpr std::size_t kLines = 100000;

// Depends on both the index and the state of rng, so events must be made in index order to get the
// same set again. The index sets the time: 1234 gives 1234 seconds past the base, with 234
// milliseconds.
LaneEvent make_event(Rng& rng, std::size_t i) {
  const std::string ts = iso_millis(1700000000 + static_cast<std::int64_t>(i), i % 1000);
  const std::string session = "0195f3a2-7c1d-7e21-9b3f-6d2a4c8e1f00";
  auto lane = [&](AgentEvent e) {
    return LaneEvent{RecordEntry{2, ts, session, std::move(e)}, Vendor::Sorl, std::nullopt};
  };
  // Ten consecutive indices share an id, so 1230 to 1239 all give call_123. A proposed call and a
  // result drawn within the same ten therefore carry the same id.
  const std::string call_id = "call_" + std::to_string(i / 10);
  // The limits below are cumulative, so each share is the gap to the limit before: 55 in 100 are
  // assistant text, the next 10 thinking, and the last one an error. Moving one limit changes two
  // shares.
  const std::size_t pick = rng.below(100);
  if (pick < 55) return lane(AssistantText{words(rng, 1, 12)});
  if (pick < 65) return lane(AssistantThinking{words(rng, 3, 30)});
  if (pick < 75) {
    Json args = {{"command", words(rng, 2, 8)}, {"description", words(rng, 3, 10)},
                 {"timeout", 120000}};
    return lane(ToolCallProposed{ToolCall{call_id, "Bash", std::move(args)}, true,
                                 ToolRisk::Shell, std::nullopt});
  }
  if (pick < 85) {
    return lane(ToolResult{call_id, "Bash",
                           ToolOutput{words(rng, 10, 200), rng.below(10) == 0, std::nullopt,
                                      std::nullopt},
                           rng.below(5000)});
  }
  if (pick < 89) return lane(UserMessage{words(rng, 5, 40)});
  if (pick < 93) {
    return lane(TurnComplete{StopReason::EndTurn,
                             Usage{rng.below(200000), rng.below(8000), rng.below(150000),
                                   rng.below(5000), rng.below(2000)},
                             "model-large-2", "xai", std::nullopt, 0.0123, "vendor_reported",
                             "subscription", 256000});
  }
  if (pick < 95) {
    LaneEvent e = lane(PermissionPrompt{call_id, "Bash(git:*)"});
    // The pending prompt repeats the call id and the pattern of the event it belongs to, so the
    // two must be changed together.
    e.pending = PendingPrompt{PromptKind::Permission, call_id,
                              {"approve", "deny", "always_tool", "always_pattern", "cancel_turn"},
                              {},
                              Json{{"proposed_pattern", "Bash(git:*)"}}};
    return e;
  }
  if (pick < 97) return lane(PermissionPromptResponse{call_id, "approve", std::nullopt});
  if (pick < 98) return lane(SessionStart{"/home/user/project", std::nullopt, "0.9.1", std::nullopt,
                                                std::nullopt});
  if (pick < 99) return lane(ContextNotice{static_cast<std::uint8_t>(rng.below(101)), 80});
  return lane(Error{"turn failed: " + words(rng, 2, 6)});
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    Rng rng;
    for (std::size_t i = 0; i < kLines; ++i) {
      // Sequence numbers start at 1, one above the index.
      out.push_back(write_lane_line(make_event(rng, i), i + 1).value());
    }
    return out;
  }();
  return all;
}

void report(benchmark::State& state) { bench::report(state, lines()); }

// The floor: nlohmann's DOM parse of each line, nothing else.
void BM_PlainParse(benchmark::State& state) { bench::plain_parse(state, lines()); }
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

// Read each line into its event (duplicate keys refused, every field checked) and write it
// again as a lane's line.
void BM_ReadAndRewrite(benchmark::State& state) {
  // Declared outside the timed loop, so the second pass over the lines goes on at 100001 instead
  // of repeating the numbers of the first.
  std::uint64_t seq = 0;
  for (auto _ : state) {
    for (const auto& line : lines()) {
      // The result is used without a check, so every line that lines() makes has to be one
      // read_event_line accepts. Its strings and event are then moved out, which keeps copies out
      // of the timing.
      auto read = read_event_line(line);
      LaneEvent e{RecordEntry{read->v, std::move(read->ts), std::move(read->session_id),
                              std::move(read->event)},
                  Vendor::Sorl, std::nullopt};
      auto out = write_lane_line(e, ++seq);
      benchmark::DoNotOptimize(out);
    }
  }
  report(state);
}
BENCHMARK(BM_ReadAndRewrite)->Unit(benchmark::kMillisecond);

// The two halves apart, and the sorl lane's whole path (reading, lane state, lane line).
void BM_ReadOnly(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      auto read = read_event_line(line);
      benchmark::DoNotOptimize(read);
    }
  }
  report(state);
}
BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond);

void BM_WriteOnly(benchmark::State& state) {
  // Reading happens here, before the timed loop, so only write_lane_line is measured. The loop
  // takes the events by const reference, and each pass writes the same ones.
  std::vector<LaneEvent> events;
  events.reserve(lines().size());
  for (const auto& line : lines()) {
    auto read = read_event_line(line);
    events.push_back(LaneEvent{RecordEntry{read->v, read->ts, read->session_id, read->event},
                               Vendor::Sorl, std::nullopt});
  }
  std::uint64_t seq = 0;
  for (auto _ : state) {
    for (const auto& e : events) {
      auto out = write_lane_line(e, ++seq);
      benchmark::DoNotOptimize(out);
    }
  }
  report(state);
}
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);

void BM_SorlDecodeAndLaneLine(benchmark::State& state) {
  // One adapter serves all iterations, so whatever state it gathers carries over from one pass to
  // the next. Its clock returns a constant, which keeps the system clock out of the results.
  SorlAdapter adapter("ovix-bench", [] { return WallTime{1700000000, 0}; });
  std::uint64_t seq = 0;
  for (auto _ : state) {
    for (const auto& line : lines()) {
      // The sequence number advances per decoded event, not per line read, while report() still
      // counts input lines.
      for (const LaneEvent& e : sorl_decode_line(adapter, line)) {
        auto out = write_lane_line(e, ++seq);
        benchmark::DoNotOptimize(out);
      }
    }
  }
  report(state);
}
BENCHMARK(BM_SorlDecodeAndLaneLine)->Unit(benchmark::kMillisecond);

}  // namespace
