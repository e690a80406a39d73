// The live view of a lane replaying a long session: 100,000 events (40% text deltas, 10,000
// tool calls with their results, permission prompts and answers, prompts and turn ends) through
// `push`, beside the floor it stands on: a plain JSON parse of the same lines. And reading the
// pending ask of a view of 10,000 items whose only open ask is the oldest (the worst case for a
// walk back over the items). Target: `push` within 2x of the floor, and nothing that grows with
// the square of the session's length (the per-event cost at 25,000 and 100,000 events stays flat).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/activity/lane_stream.h"

namespace {

std::vector<std::string> session(int events) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(events));
  int seq = 0;
  int call = 0;
  const auto add = [&](std::string body) {
    lines.push_back("{\"seq\":" + std::to_string(++seq) + ",\"ts\":\"2026-12-17T10:00:00.250Z\",\"source\":\"claude\"," + body + "}");
  };
  add(R"("type":"session_start","cwd":"/home/dev/app")");
  while (static_cast<int>(lines.size()) < events) {
    // One turn of 20 events: a prompt, 8 deltas, two tool calls with results (one asking for
    // permission), and the turn's end.
    add(R"("type":"user_message","content":"please run the tests and fix what fails in src/core")");
    for (int i = 0; i < 4; ++i) add(R"("type":"assistant_text","delta":"Looking at the failing test output now, )");
    for (int k = 0; k < 2; ++k) {
      const std::string id = "toolu_" + std::to_string(++call);
      add(R"("type":"tool_call_proposed","call":{"id":")" + id +
          R"(","name":"Bash","args":{"command":"cargo test --workspace 2>&1 | tail -40","description":"Run tests"}})");
      if (k == 0) {
        add(R"("type":"permission_prompt","id":")" + id + R"(","pending":{"request_id":"req)" + std::to_string(call) +
            R"(","answers":["allow","deny"],"options":["Allow","Deny"]}})");
        add(R"("type":"permission_prompt_response","id":")" + id + R"(","response":"allow")");
      }
      add(R"("type":"tool_result","id":")" + id +
          R"(","output":{"stdout":"running 42 tests\ntest result: ok. 42 passed; 0 failed\n"}})");
    }
    for (int i = 0; i < 4; ++i) add(R"("type":"assistant_text","delta":"and the change is in place. )");
    add(R"("type":"user_message","content":"thanks")");
    add(R"("type":"turn_complete","model":"claude-opus-4-1","stop":"end_turn")");
  }
  return lines;
}

std::size_t bytes(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.size() + 1;
  return n;
}

void BM_PlainParse(benchmark::State& state) {
  const std::vector<std::string> lines = session(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& line : lines) {
      nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      benchmark::DoNotOptimize(j);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes(lines)));
}
BENCHMARK(BM_PlainParse)->Arg(25'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Push(benchmark::State& state) {
  const std::vector<std::string> lines = session(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    mox::LaneStream stream;
    for (const std::string& line : lines) stream.push(line);
    benchmark::DoNotOptimize(stream.items().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes(lines)));
}
BENCHMARK(BM_Push)->Arg(25'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_PendingAt10000Items(benchmark::State& state) {
  mox::LaneStream stream;
  stream.push(R"({"seq":1,"type":"permission_prompt","pending":{"request_id":"r0","answers":["allow"]}})");
  for (int i = 0; i < 9'999; ++i) {
    stream.push("{\"seq\":" + std::to_string(i + 2) + ",\"type\":\"error\",\"message\":\"line " + std::to_string(i) + "\"}");
  }
  for (auto _ : state) benchmark::DoNotOptimize(stream.pending());
  if (stream.items().size() != 10'000 || stream.pending() == nullptr) state.SkipWithError("bad fixture");
}
BENCHMARK(BM_PendingAt10000Items);

}  // namespace
