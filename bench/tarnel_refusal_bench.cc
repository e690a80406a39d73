// Finding the key-store tool's refusals in a transcript tail against its floor.
//   Refusal/floor        one plain memmem scan of the whole tail for "tarnel: ": the least any
//                        search for the tool's lines costs
//   Refusal/none         TarnelRefusal::last over the tail when no line holds a refusal (every
//                        line is visited)
//   Refusal/mentions     the same when every line names the tool a few times without refusing
//   Refusal/at-start     a refusal on the first of the 64 lines (the others are visited first)
// The tail is 64 lines of 256 KiB of transcript-like JSON text.
#include <string.h>

#include <string>

#include <benchmark/benchmark.h>

#include "core/approvals/tarnel_refusal.h"

namespace {

constexpr std::size_t kLines = 64;
constexpr std::size_t kLineBytes = 256 * 1024;

std::string line(std::string_view mention) {
  static constexpr std::string_view filler =
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"Running the build \u2014 )"
      R"(compiling src/core/approvals, linking, then the tests."}]}} )";
  std::string out;
  while (out.size() + filler.size() + mention.size() < kLineBytes) {
    out += filler;
    if (out.size() % 16384 < filler.size()) out += mention;
  }
  out.resize(kLineBytes - 1, ' ');
  return out + "\n";
}

std::string tail(std::string_view mention, std::string_view firstLine = {}) {
  std::string out;
  for (std::size_t i = 0; i < kLines; ++i) {
    out += i == 0 && !firstLine.empty() ? std::string(firstLine) + "\n" : line(mention);
  }
  return out;
}

void floorScan(benchmark::State& state) {
  const std::string text = tail("");
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t from = 0;;) {
      const void* found = ::memmem(text.data() + from, text.size() - from, "tarnel: ", 8);
      if (found == nullptr) break;
      ++hits;
      from = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void search(benchmark::State& state, const std::string& text, bool found) {
  for (auto _ : state) {
    const auto refusal = mox::TarnelRefusal::last(text, static_cast<std::int64_t>(kLines));
    if (refusal.has_value() != found) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(refusal);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void none(benchmark::State& state) { search(state, tail(""), false); }
void mentions(benchmark::State& state) {
  search(state, tail("tarnel: run GH_TOKEN -- make; "), false);
}
void atStart(benchmark::State& state) {
  search(state,
         tail("", "tarnel: refusing to prompt (stdin is not a tty); 1 name(s) not armed for "
                  "unattended reads: GH_TOKEN \\u2014 arm with `tarnel arm GH_TOKEN`"),
         true);
}

}  // namespace

BENCHMARK(floorScan)->Name("Refusal/floor");
BENCHMARK(none)->Name("Refusal/none");
BENCHMARK(mentions)->Name("Refusal/mentions");
BENCHMARK(atStart)->Name("Refusal/at-start");
