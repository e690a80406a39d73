// A paste of 100 MB must not stall the compose box: whether it becomes a document looks at no
// more of it than it needs (isDocument), and the pasteboard line and the document itself cost
// a pass or two over its bytes. Pastes of many lines and of one long line, ASCII and not.
#include <benchmark/benchmark.h>

#include <string>

#include "core/desk/clip_vibe.h"
#include "core/text/paste_document.h"
#include "core/text/secret_sniff.h"

namespace {

constexpr std::size_t kPaste = 100u << 20;

std::string lines_paste() {
  std::string text = "# Log of the night run\n";
  const std::string line = "2024-05-01 12:00:01 worker-7 finished job \u00e9t\u00e9 in 42 ms\n";
  while (text.size() < kPaste) text += line;
  return text;
}

std::string one_line_paste() { return std::string(kPaste, 'Q'); }

void BM_IsDocumentLines(benchmark::State& state) {
  const std::string paste = lines_paste();
  for (auto _ : state) benchmark::DoNotOptimize(mox::PasteDocument::isDocument(paste));
}
BENCHMARK(BM_IsDocumentLines)->Unit(benchmark::kMicrosecond);

void BM_IsDocumentOneLine(benchmark::State& state) {
  // White space at both ends: the trim walks in from each end, the count stops at 1000.
  const std::string paste = "\n  " + one_line_paste() + "  \n";
  for (auto _ : state) benchmark::DoNotOptimize(mox::PasteDocument::isDocument(paste));
}
BENCHMARK(BM_IsDocumentOneLine)->Unit(benchmark::kMicrosecond);

void BM_MakeLines(benchmark::State& state) {
  const std::string paste = lines_paste();
  for (auto _ : state) benchmark::DoNotOptimize(mox::PasteDocument::make(paste));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
}
BENCHMARK(BM_MakeLines)->Unit(benchmark::kMillisecond);

void BM_ClipVibeOneLine(benchmark::State& state) {
  const std::string paste = one_line_paste();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mox::ClipVibe::read(paste, {}, std::nullopt, 0.0, 1.0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
}
BENCHMARK(BM_ClipVibeOneLine)->Unit(benchmark::kMillisecond);

void BM_ChatLooksSecret(benchmark::State& state) {
  const std::string paste = lines_paste();
  for (auto _ : state) benchmark::DoNotOptimize(mox::SecretSniff::chatLooksSecret(paste));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
}
BENCHMARK(BM_ChatLooksSecret)->Unit(benchmark::kMillisecond);

}  // namespace
