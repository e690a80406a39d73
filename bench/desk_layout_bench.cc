// Costs of one layout pass on the tiled desk, which the front end runs on every change of
// windows, area or gaps: the master-centre layout and the dwindle tree at a few window counts.
// 50 windows is far more than a screen holds; the cost should grow about linearly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "core/desk/dwindle_tree.h"
#include "core/desk/master_center_layout.h"

namespace {

const mox::Rect kArea{0, 0, 2560, 1440};
const mox::Gaps kGaps{8, 16};

std::vector<uint32_t> windows(int64_t n) {
  std::vector<uint32_t> out(static_cast<std::size_t>(n));
  std::iota(out.begin(), out.end(), 1u);
  return out;
}

void BM_MasterCenterArrange(benchmark::State& state) {
  const std::vector<uint32_t> order = windows(state.range(0));
  mox::MasterCenterLayout layout(0.5);
  layout.centre = {1, 2};
  layout.minHeights = {{3, 200}, {4, 200}};
  layout.setWeight(5, 1.5);
  for (auto _ : state) {
    mox::Arrangement a = layout.arrange(order, kArea, kGaps);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MasterCenterArrange)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_DwindleArrange(benchmark::State& state) {
  mox::DwindleTree tree;
  for (uint32_t id : windows(state.range(0))) tree.insert(id, id > 2 ? std::optional(id / 2) : std::nullopt);
  for (auto _ : state) {
    mox::Arrangement a = tree.arrange(kArea, kGaps);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DwindleArrange)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
