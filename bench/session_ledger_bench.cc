// SessionLedger::update on a ledger of 10,000 remembered sessions of which 50 are live: the call
// a front end makes each time it observes its live sessions. Reported in microseconds per call.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/sessions/session_ledger.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kLive = 50;
constexpr double kT0 = 1714000000;

std::string id_of(int i) { return "019a" + std::to_string(1000000 + i) + "-5c1e-7d2f-b3a4"; }

mox::SessionLedger::Live live_of(int i) {
  return {id_of(i), "/home/dev/src/project-" + std::to_string(i % 40), "PROJECT " + std::to_string(i),
          std::nullopt, 40000 + i, i % 3 == 0, false};
}

void BM_UpdateTenThousandEntriesFiftyLive(benchmark::State& state) {
  mox::SessionLedger ledger;
  // Every session was live once; all but the last 50 have gone since.
  std::vector<mox::SessionLedger::Live> everyone;
  for (int i = 0; i < kEntries; ++i) everyone.push_back(live_of(i));
  ledger.update(everyone, kT0, std::nullopt);
  std::vector<mox::SessionLedger::Live> live(everyone.end() - kLive, everyone.end());
  ledger.update(live, kT0 + 1, std::nullopt);

  double now = kT0 + 2;
  for (auto _ : state) {
    std::vector<std::string> went = ledger.update(live, now, kT0 - 100);
    benchmark::DoNotOptimize(went);
    now += 1;
  }
  if (ledger.entries.size() != kEntries) state.SkipWithError("the ledger lost entries");
}
BENCHMARK(BM_UpdateTenThousandEntriesFiftyLive)->Unit(benchmark::kMicrosecond);

}  // namespace
