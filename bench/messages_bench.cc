// The two message operations whose cost grows with a whole conversation:
//   merge         100,000 messages held, 100,000 received of which 50,000 are already held
//                 (150,000 come out); goal: under 100 ms
//   matchRanges   a 1 MB conversation of mixed English, accented words and emoji, searched
//                 for a word that occurs in it written with and without accents; goal: under
//                 20 ms
//
// merge returns 150,000 new messages, some 70 MB, which glibc takes fresh from the kernel on
// every call (blocks that large are mapped, and unmapped when freed). On a virtual machine where
// first touching a page is slow, that page faulting, not merge, is what a run would measure. A
// front end that merges again and again keeps its heap, so the heap here is kept as well: set
// MOX_BENCH_FRESH_MEMORY=1 to measure with fresh memory on every call instead.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/comms/local_echo.h"
#include "core/comms/message_thread_display.h"

namespace {

namespace mp = mox::MessagesProvider;

const bool kept_heap = [] {
  if (std::getenv("MOX_BENCH_FRESH_MEMORY") != nullptr) return false;
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

mp::Message message(int n) {
  mp::Message m;
  m.id = "msg-" + std::to_string(n * 7919 % 1000003);
  // Clusters of equal times, so the order by id is exercised too.
  m.ts = 1700000000.0 + (n / 3) * 1.5;
  m.dir = n % 2 == 0 ? mp::Message::Direction::inbound : mp::Message::Direction::outbound;
  m.text = "message number " + std::to_string(n) + ", see you at the caf\xC3\xA9 at eight";
  m.status = "delivered";
  if (n % 10 == 0) m.reactions.push_back({"\xF0\x9F\x91\x8D", 2, false, {"Ann", "Bo"}});
  return m;
}

void BM_Merge(benchmark::State& state) {
  std::vector<mp::Message> held;
  std::vector<mp::Message> received;
  for (int n = 0; n < 100000; ++n) held.push_back(message(n));
  for (int n = 50000; n < 150000; ++n) {
    received.push_back(message(n));
    received.back().text += " (edited)";
  }
  for (auto _ : state) {
    auto merged = mp::merge(held, received);
    benchmark::DoNotOptimize(merged.data());
    if (merged.size() != 150000) state.SkipWithError("wrong count");
  }
  state.SetLabel(kept_heap ? "heap kept" : "fresh memory");
}
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond);

void BM_MatchRanges(benchmark::State& state) {
  const std::string lines[] = {
      "Are we still on for dinner tonight? I booked the table for eight.\n",
      "On est au Caf\xC3\xA9 de Flore, tu viens ? \xF0\x9F\x98\x82\n",
      "Sounds good, meet you at the cafe then. \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\n",
      "\xC3\x9C" "bermorgen im CAF\xC3\x89 am Stra\xC3\x9F" "enende, gegen halb acht?\n",
      "Running late, the train is stuck between two stations again.\n",
  };
  std::string conversation;
  for (int i = 0; conversation.size() < (1u << 20); ++i) conversation += lines[i % 5];
  std::size_t found = 0;
  for (auto _ : state) {
    auto ranges = mp::matchRanges("  cafe ", conversation);
    found = ranges.size();
    benchmark::DoNotOptimize(ranges.data());
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * conversation.size()));
}
BENCHMARK(BM_MatchRanges)->Unit(benchmark::kMillisecond);

}  // namespace
