// What a viewer that connects costs the holder before the first byte goes out: the full ring's
// 1 MiB copied out (contents(), what the holder sent before the replay was filtered) against the
// replay (replay()), for a day's mix of output and for output that is nothing but escapes; and
// what keeping output costs the live path. The time from a connection to the replay's last byte
// through a real holder is in holder_bench (BM_HolderReplayOnConnect).
#include <benchmark/benchmark.h>

#include <string>

#include "hold/holder/scrollback.h"
#include "rude/replay_filter.h"
#include "session_output.h"

namespace {

// A ring that has wrapped: more than its size written, in reads of 64 KiB as the holder reads.
template <std::string (*Make)(std::size_t)>
ovix::Scrollback full_ring() {
  const std::string bytes = Make(ovix::Scrollback::kSize + ovix::Scrollback::kSize / 2);
  ovix::Scrollback ring;
  for (std::size_t at = 0; at < bytes.size(); at += 65536) {
    ring.append(std::string_view(bytes).substr(at, 65536));
  }
  return ring;
}

template <std::string (*Make)(std::size_t), bool filtered>
void BM_ScrollbackReplay(benchmark::State& state) {
  const ovix::Scrollback ring = full_ring<Make>();
  std::size_t sent = 0;
  for (auto _ : state) {
    const std::string replay = filtered ? ring.replay() : ring.contents();
    sent = replay.size();
    benchmark::DoNotOptimize(replay.data());
  }
  state.counters["removed_bytes"] =
      static_cast<double>(ovix::Scrollback::kSize) - static_cast<double>(sent);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ovix::Scrollback::kSize));
}
BENCHMARK(BM_ScrollbackReplay<ovix::bench::session_output, false>)->Name("BM_ContentsSessionOutput");
BENCHMARK(BM_ScrollbackReplay<ovix::bench::session_output, true>)->Name("BM_ReplaySessionOutput");
BENCHMARK(BM_ScrollbackReplay<ovix::bench::dense_escapes, false>)->Name("BM_ContentsDenseEscapes");
BENCHMARK(BM_ScrollbackReplay<ovix::bench::dense_escapes, true>)->Name("BM_ReplayDenseEscapes");

// The replay alone on 1 MiB, with nothing before it.
template <std::string (*Make)(std::size_t)>
void BM_FilterReplay(benchmark::State& state) {
  const std::string window = Make(ovix::Scrollback::kSize);
  for (auto _ : state) {
    const std::string out = ovix::make_replay(ovix::TermModeTracker{}, window);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ovix::Scrollback::kSize));
}
BENCHMARK(BM_FilterReplay<ovix::bench::session_output>)->Name("BM_FilterSessionOutput");
BENCHMARK(BM_FilterReplay<ovix::bench::dense_escapes>)->Name("BM_FilterDenseEscapes");

// What the live path pays for keeping output: appending reads of 64 KiB to a ring that has
// wrapped, each byte written over being read first for the state in front of a later replay.
template <std::string (*Make)(std::size_t)>
void BM_ScrollbackAppend(benchmark::State& state) {
  const std::string bytes = Make(4 * ovix::Scrollback::kSize);
  ovix::Scrollback ring;
  for (std::size_t at = 0; at < ovix::Scrollback::kSize; at += 65536) {
    ring.append(std::string_view(bytes).substr(at, 65536));
  }
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      ring.append(std::string_view(bytes).substr(at, 65536));
    }
  }
  benchmark::DoNotOptimize(ring.empty());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ScrollbackAppend<ovix::bench::session_output>)->Name("BM_AppendSessionOutput");
BENCHMARK(BM_ScrollbackAppend<ovix::bench::dense_escapes>)->Name("BM_AppendDenseEscapes");
BENCHMARK(BM_ScrollbackAppend<ovix::bench::plain_lines>)->Name("BM_AppendPlainLines");

}  // namespace
