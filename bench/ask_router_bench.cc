// Routing one ask: the front end routes every utterance it hears, so a route must cost far less
// than the speech around it (well under a millisecond). Measured over a mix of the forms an ask
// takes, with a handful of agent names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/voice/ask_router.h"
#include "core/voice/tv_link.h"

namespace {

const std::vector<std::string> kAgents{"Claude Code", "codex", "claude", "reviewer", "docs writer"};

const std::vector<std::string> kAsks{
    "Hey Mox, tell Claude Code to run the tests and report back",
    "Computer, that's all.",
    "open the second link from codex",
    "play " + std::string(mox::TVLink::hosts.watch_prefix) + "abcdefghijk&t=1m30s on the TV",
    "say the build is green to docs writer",
    "Start with Codex in My Project",
    "What's the weather like in the mountains tomorrow?",
    "[BLANK_AUDIO] [Music]",
    "turn the display brightness down a little please",
};

void BM_AskRouterRoute(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mox::AskRouter::route(kAsks[i], kAgents));
    i = (i + 1) % kAsks.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AskRouterRoute)->Unit(benchmark::kMicrosecond);

void BM_AskRouterRouteLong(benchmark::State& state) {
  std::string ask = "tell codex to";
  while (ask.size() < 4096) ask += " check the next file and write down what it finds";
  for (auto _ : state) benchmark::DoNotOptimize(mox::AskRouter::route(ask, kAgents));
}
BENCHMARK(BM_AskRouterRouteLong)->Unit(benchmark::kMicrosecond);

}  // namespace
