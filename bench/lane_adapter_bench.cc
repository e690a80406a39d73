// A claude lane's output path, against the floor of a plain nlohmann parse of the same lines.
// The lines are what `claude` prints in stream JSON mode with partial messages: mostly small
// text deltas, with the stream's start and stop events, thinking deltas, the odd assistant
// message with a tool call, its result, and a turn's result line.
//
//   build/bench/lane_adapter_bench --benchmark_counters_tabular=true
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/json_writer.h"
#include "bench_lines.h"
#include "hold/lanes/agent_lane.h"
#include "hold/lanes/lane_output.h"

namespace {

using namespace ovix;
using Json = nlohmann::json;
using bench::Rng;
using bench::words;

constexpr std::size_t kLines = 200000;

const char kSession[] = "0195f3a2-7c1d-7e21-9b3f-6d2a4c8e1f00";

// One stream line as `claude` writes it: the event, the session, no parent tool, a uuid.
std::string stream_line(const Json& event, std::size_t i) {
  Json line = {{"type", "stream_event"},
               {"event", event},
               {"session_id", kSession},
               {"parent_tool_use_id", nullptr},
               {"uuid", "5d0c2a1e-0000-4000-8000-" + std::to_string(100000000000 + i)}};
  return *json::write(line);
}

std::string make_line(Rng& rng, std::size_t i) {
  const std::size_t pick = rng.below(1000);
  if (pick < 820) {
    return stream_line({{"type", "content_block_delta"},
                        {"index", 1},
                        {"delta", {{"type", "text_delta"}, {"text", words(rng, 1, 4)}}}},
                       i);
  }
  if (pick < 900) {
    return stream_line(
        {{"type", "content_block_delta"},
         {"index", 0},
         {"delta", {{"type", "thinking_delta"}, {"thinking", words(rng, 1, 6)}}}},
        i);
  }
  if (pick < 930) {
    return stream_line({{"type", "content_block_delta"},
                        {"index", 2},
                        {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"comm"}}}},
                       i);
  }
  if (pick < 960) {
    static const char* kQuiet[] = {"message_start", "content_block_start", "content_block_stop",
                                   "message_delta", "message_stop"};
    return stream_line({{"type", kQuiet[rng.below(5)]}, {"index", 0}}, i);
  }
  const std::string call = "toolu_" + std::to_string(i);
  if (pick < 975) {
    Json line = {{"type", "assistant"},
                 {"session_id", kSession},
                 {"message",
                  {{"model", "claude-sonnet-4"},
                   {"content",
                    {{{"type", "text"}, {"text", words(rng, 5, 20)}},
                     {{"type", "tool_use"},
                      {"id", call},
                      {"name", "Bash"},
                      {"input", {{"command", words(rng, 2, 5)}}}}}}}}};
    return *json::write(line);
  }
  if (pick < 990) {
    Json line = {
        {"type", "user"},
        {"session_id", kSession},
        {"message",
         {{"role", "user"},
          {"content",
           {{{"type", "tool_result"}, {"tool_use_id", call}, {"content", words(rng, 10, 60)}}}}}}};
    return *json::write(line);
  }
  Json line = {{"type", "result"},
               {"subtype", "success"},
               {"session_id", kSession},
               {"duration_api_ms", 1234},
               {"stop_reason", "end_turn"},
               {"total_cost_usd", 0.0123},
               {"usage",
                {{"input_tokens", 1200},
                 {"output_tokens", 300},
                 {"cache_read_input_tokens", 9000},
                 {"cache_creation_input_tokens", 40}}},
               {"modelUsage", {{"claude-sonnet-4", {{"contextWindow", 200000}}}}}};
  return *json::write(line);
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kLines);
    Rng rng;
    for (std::size_t i = 0; i < kLines; ++i) out.push_back(make_line(rng, i));
    return out;
  }();
  return all;
}

void report(benchmark::State& state) { bench::report(state, lines()); }

// The floor: nlohmann's DOM parse of each line, nothing else.
void BM_PlainParse(benchmark::State& state) { bench::plain_parse(state, lines()); }
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

// The adapter alone: each line into its events.
void BM_ClaudeAdapter(benchmark::State& state) {
  ClaudeAdapter adapter;
  for (auto _ : state) {
    for (const auto& line : lines()) {
      auto events = adapter.decode_line(line);
      benchmark::DoNotOptimize(events);
    }
  }
  report(state);
}
BENCHMARK(BM_ClaudeAdapter)->Unit(benchmark::kMillisecond);

// The lane's whole path for a line: adapter, unknown accounting, agent_event_to_json (seq,
// prompts, the line writer) and the ring.
void BM_ClaudeLane(benchmark::State& state) {
  AgentLane lane = lane_new(Vendor::Claude, "/home/user/project", {}, "/tmp/x.agent.log");
  std::vector<std::string> out;
  for (auto _ : state) {
    for (const auto& line : lines()) {
      out.clear();
      lane_decode_line(lane, line, out);
      benchmark::DoNotOptimize(out);
    }
  }
  report(state);
}
BENCHMARK(BM_ClaudeLane)->Unit(benchmark::kMillisecond);

}  // namespace
