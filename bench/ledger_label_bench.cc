// The session ledger's label reading (SessionLedger::label) on a 100 MB agent transcript of
// realistic lines (prompts, prose, tool calls, file-sized tool results, a few last-prompt rows)
// with three title rows, early, midway and near the end. Beside it, its floor: a plain memmem
// scan of the same text for the title's marker, which any reading must at least do. Bytes/second
// is megabytes of transcript per second on one core.
//
// Also the label of the same transcript without any title row, which has to look for the prompts
// as well: the worst case.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_lines.h"
#include "core/sessions/session_ledger.h"

namespace {

using Json = nlohmann::json;
using ovix::bench::Rng;
using ovix::bench::words;

constexpr std::size_t kSize = std::size_t{100} << 20;
const char* const kTitles[] = {"Fix the lexer", "Lexer fixed, now the parser", "Parser and lexer tests"};

std::string row(Rng& rng, std::size_t n) {
  const std::string stamp = "2025-03-01T14:05:" + std::to_string(10 + n % 50) + ".123Z";
  switch (rng.below(10)) {
    case 0:
      return Json{{"type", "user"}, {"timestamp", stamp}, {"uuid", std::to_string(n)},
                  {"message", {{"role", "user"}, {"content", words(rng, 5, 60)}}}}
          .dump();
    case 1:
    case 2:
      return Json{{"type", "assistant"}, {"timestamp", stamp}, {"uuid", std::to_string(n)},
                  {"message",
                   {{"role", "assistant"},
                    {"content", Json::array({{{"type", "tool_use"}, {"name", "Bash"},
                                              {"input", {{"command", "make -C build test"}}}}})}}}}
          .dump();
    case 3:
    case 4:
      // A file-sized tool result.
      return Json{{"type", "user"}, {"timestamp", stamp}, {"uuid", std::to_string(n)},
                  {"message",
                   {{"role", "user"},
                    {"content", Json::array({{{"type", "tool_result"}, {"content", words(rng, 200, 1500)}}})}}}}
          .dump();
    case 5:
      if (rng.below(50) == 0) return Json{{"type", "last-prompt"}, {"lastPrompt", words(rng, 3, 30)}}.dump();
      [[fallthrough]];
    default:
      return Json{{"type", "assistant"}, {"timestamp", stamp}, {"uuid", std::to_string(n)},
                  {"message",
                   {{"role", "assistant"},
                    {"content", Json::array({{{"type", "text"}, {"text", words(rng, 20, 300)}}})}}}}
          .dump();
  }
}

// The transcript, with or without its three title rows.
std::string transcript(bool titled) {
  Rng rng;
  std::string text;
  text.reserve(kSize + (1 << 20));
  std::size_t next_title = 0;
  for (std::size_t n = 0; text.size() < kSize; ++n) {
    const double at = static_cast<double>(text.size()) / kSize;
    if (titled && next_title < 3 && at >= 0.1 + 0.4 * static_cast<double>(next_title)) {
      text += Json{{"type", "ai-title"}, {"aiTitle", kTitles[next_title]}, {"sessionId", "s"}}.dump();
      text += '\n';
      ++next_title;
    }
    text += row(rng, n);
    text += '\n';
  }
  return text;
}

const std::string& titled() {
  static const std::string text = transcript(true);
  return text;
}

const std::string& untitled() {
  static const std::string text = transcript(false);
  return text;
}

void BM_LedgerLabel(benchmark::State& state) {
  const std::string& text = titled();
  for (auto _ : state) {
    std::optional<std::string> label = mox::SessionLedger::label(text);
    benchmark::DoNotOptimize(label);
    if (label != kTitles[2]) state.SkipWithError("the label is not the last title");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LedgerLabel)->Unit(benchmark::kMillisecond);

// The floor: every occurrence of the title's marker, found with memmem and nothing else.
void BM_MemmemFloor(benchmark::State& state) {
  const std::string& text = titled();
  static constexpr std::string_view kMarker = "\"ai-title\"";
  for (auto _ : state) {
    std::size_t hits = 0;
    const char* from = text.data();
    const char* const end = from + text.size();
    while (const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), kMarker.data(), kMarker.size())) {
      ++hits;
      from = static_cast<const char*>(hit) + kMarker.size();
    }
    benchmark::DoNotOptimize(hits);
    if (hits != 3) state.SkipWithError("expected three title rows");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemmemFloor)->Unit(benchmark::kMillisecond);

void BM_LedgerLabelWithoutTitle(benchmark::State& state) {
  const std::string& text = untitled();
  for (auto _ : state) {
    std::optional<std::string> label = mox::SessionLedger::label(text);
    benchmark::DoNotOptimize(label);
    if (!label) state.SkipWithError("no prompt found");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LedgerLabelWithoutTitle)->Unit(benchmark::kMillisecond);

}  // namespace
