// What the benchmarks of line formats share: a small fixed generator, so every run measures the
// same lines; words with a few escapes and non-ASCII letters in them; the counters every such
// benchmark reports; and the floor they are measured against, nlohmann's plain DOM parse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace ovix::bench {

struct Rng {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// From `min_words` to `max_words` words, mostly between blanks, now and then across a line feed.
inline std::string words(Rng& rng, std::size_t min_words, std::size_t max_words) {
  static const char* kWords[] = {"the",  "file",    "src/main.cc", "returns", "a",
                                 "test", "failing", "line",        "42",      "caf\xC3\xA9",
                                 "and",  "with",    "\"quoted\"",  "path/to", "build"};
  std::string out;
  const std::size_t n = min_words + rng.below(max_words - min_words + 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += (rng.below(12) == 0) ? "\n" : " ";
    out += kWords[rng.below(std::size(kWords))];
  }
  return out;
}

// Lines and bytes per second over `lines`, per iteration.
inline void report(benchmark::State& state, const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The floor: nlohmann's DOM parse of each line, nothing else.
inline void plain_parse(benchmark::State& state, const std::vector<std::string>& lines) {
  for (auto _ : state) {
    for (const auto& line : lines) {
      nlohmann::json v = nlohmann::json::parse(line);
      benchmark::DoNotOptimize(v);
    }
  }
  report(state, lines);
}

}  // namespace ovix::bench
