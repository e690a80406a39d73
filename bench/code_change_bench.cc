// The line diff of file edits at the size where it still matches lines: 600 old lines against
// 600 new ones (360000 table cells, the bound), time and peak heap per diff. Three shapes: an
// edit that changes one line in ten (the usual agent edit), two texts with no line in common
// (the table is filled the same, the walk emits every line), and 601 × 600 lines, just past the
// bound, where the diff gives up matching. Also a whole Edit call as the display items make it
// (line split, diff and hunks).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/transcript/code_change.h"
#include "heap_peak.h"

namespace {

std::vector<std::string> codeLines(int count, int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  static const char* kShapes[] = {
      "  if (token->kind == TOKEN_IDENT && depth < max_depth) {",
      "    return parse_expr(p, depth + 1);",
      "  }",
      "  n += step(&p);",
      "",
      "static int lex(const char *p, const char *end) {",
      "  // the last token ends at `end`, not before it",
      "  while (p < end) {",
  };
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::string(kShapes[rng() % 8]) + " /* " + std::to_string(seed) + "." + std::to_string(i) + " */");
  return out;
}

std::vector<std::string> edited(std::vector<std::string> lines) {
  for (std::size_t i = 0; i < lines.size(); i += 10) lines[i] += " // changed";
  return lines;
}

void run(benchmark::State& state, const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::int64_t peak = 0;
  std::size_t out = 0;
  for (auto _ : state) {
    const std::int64_t base = heap_peak::start();
    const auto d = mox::CodeChange::diff(a, b);
    peak = std::max(peak, heap_peak::since(base));
    out = d.size();
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["diff_lines"] = static_cast<double>(out);
}

void BM_Diff600x600_OneLineInTen(benchmark::State& state) {
  const auto a = codeLines(600, 1);
  run(state, a, edited(a));
}
BENCHMARK(BM_Diff600x600_OneLineInTen)->Unit(benchmark::kMicrosecond);

void BM_Diff600x600_NothingInCommon(benchmark::State& state) { run(state, codeLines(600, 1), codeLines(600, 2)); }
BENCHMARK(BM_Diff600x600_NothingInCommon)->Unit(benchmark::kMicrosecond);

void BM_Diff601x600_PastTheBound(benchmark::State& state) {
  const auto a = codeLines(601, 1);
  run(state, a, edited(std::vector<std::string>(a.begin(), a.end() - 1)));
}
BENCHMARK(BM_Diff601x600_PastTheBound)->Unit(benchmark::kMicrosecond);

void BM_EditCall600(benchmark::State& state) {
  auto join = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  };
  const auto a = codeLines(600, 1);
  const nlohmann::json input = {{"file_path", "/src/lexer.c"}, {"old_string", join(a)}, {"new_string", join(edited(a))}};
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t base = heap_peak::start();
    auto change = mox::CodeChange::from("Edit", input);
    peak = std::max(peak, heap_peak::since(base));
    benchmark::DoNotOptimize(change);
  }
  state.counters["peak_heap_KiB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_EditCall600)->Unit(benchmark::kMicrosecond);

}  // namespace
