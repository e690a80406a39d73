// Costs of reading configuration text: the listener parses the roster for every connection and
// every 3 seconds, so a roster of human size must cost microseconds, and a file of any size must
// cost time in proportion to its bytes (the bytes/second counter stays flat across sizes).
#include <benchmark/benchmark.h>

#include <string>

#include "core/access/access.h"
#include "core/common/toml.h"

namespace {

// A roster of `people` people and a tenth as many agents, with comments and mixed values.
std::string roster(int people) {
  std::string text = "# roster\n";
  for (int i = 0; i < people; ++i) {
    text += "\n[[people]]\nlogin = \"person" + std::to_string(i) +
            "@example.com\"  # who\nrole = \"driver\"\nprojects = [\"shop\", \"site-" +
            std::to_string(i % 7) + "\", \"caf\u00e9\"]\nsince = \"2025-01-01\"\n";
    if (i % 10 == 0) {
      text += "\n[[agents]]\ntag = \"tag:ci-" + std::to_string(i) +
              "\"\nprojects = [\"shop\"]\nuntil = \"2099-12-31\"\n";
    }
  }
  return text;
}

void BM_RosterParse(benchmark::State& state) {
  const std::string text = roster(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto parsed = mox::Access::parse(text, 1.74e9);
    benchmark::DoNotOptimize(parsed.grants.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RosterParse)->Arg(10)->Arg(1000)->Arg(100'000);

// One long string value: the character walk of a line that never ends.
void BM_TomlLongLine(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string value;
  while (value.size() < size) value += "word e\u0301 ";
  const std::string text = "k = \"" + value + "\"\n";
  for (auto _ : state) {
    auto parsed = mox::TOML::parse(text);
    benchmark::DoNotOptimize(parsed.index());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlLongLine)->Arg(1 << 16)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace
