// Syntax colouring and the slash catalog scan at sizes far beyond what the compose box shows.
//   tokens  1 MB of source in each of three mixes, against the floor: a plain walk over the same
//           text's UTF-16 units (decoding the UTF-8 the tokenizer is handed and adding up the
//           units, so the loop cannot be folded away). Goal: within 2x.
//           The Ratio benchmarks take the floor and the tokens in turns, fastest of each: on a
//           machine shared with other work both then meet the same load, and their ratio is
//           steadier than that of two benchmarks run one after the other.
//   catalog the built-in command scan of a 10 MB program text holding a few hundred records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/compose/slash_catalog.h"
#include "core/text/syntax.h"

namespace {

constexpr std::size_t kSource = 1u << 20;
constexpr std::size_t kProgram = 10u << 20;

std::string repeat_to(const std::string& piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  return out;
}

// Code without comments, so that the tokenizer walks the whole text (a comment ends the scan).
std::string swift_source() {
  return repeat_to(
      "    let value = try await store.load(id: 42, name: \"r\\u{e9}sum\\u{e9}\")\n"
      "    guard let ViewModel = value else { return nil }\n"
      "    for item in items where item.count > 0x1F { total += item.weight * 3.14 }\n",
      kSource);
}

std::string json_source() {
  return repeat_to("{\"id\": 1234, \"ok\": true, \"name\": \"caf\u00e9\", \"list\": [1, 2, null]},\n",
                   kSource);
}

std::string prose_source() {
  // Mostly letters and non-ASCII text: words looked up, few tokens made.
  return repeat_to("Der Bericht \u00fcber die Zukunft \u2014 \u65e5\u672c\u8a9e and more words\n",
                   kSource);
}

// The floor: a plain loop over the text's UTF-16 units, each read once and nothing else done with
// it. The text is UTF-8, the form the tokenizer is handed, so the loop decodes it (an ill-formed
// byte is one U+FFFD, as the tokenizer counts it) and adds the units up, so that none of them can
// be skipped or the loop folded away. Kept out of line so that instruction counts can be taken of
// this function alone (valgrind --toggle-collect). Its ASCII path is six instructions, and runs
// about twice as slow where they straddle a 64-byte line of code: check with objdump that they do
// not before trusting a ratio.
[[gnu::noinline]] std::uint64_t walk_units(std::string_view text) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      sum += b;
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t len = ovix::utf8::sequence_at(text, i, &c);
    if (len == 0) {
      sum += 0xFFFD;
      ++i;
    } else if (c >= 0x10000) {
      sum += 0xD800 + ((c - 0x10000) >> 10);
      sum += 0xDC00 + (c & 0x3FF);
      i += len;
    } else {
      sum += c;
      i += len;
    }
  }
  return sum;
}

void floor_bench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(walk_units(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void tokens_bench(benchmark::State& state, const std::string& text, mox::Syntax::Lang lang) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto t = mox::Syntax::tokens(text, lang);
    count = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["tokens"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The tokenizer's own cost: the caller's buffer reused from pass to pass.
void reused_bench(benchmark::State& state, const std::string& text, mox::Syntax::Lang lang) {
  std::vector<mox::Syntax::Token> out;
  for (auto _ : state) {
    mox::Syntax::tokens(text, lang, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["tokens"] = static_cast<double>(out.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ratio_bench(benchmark::State& state, const std::string& text, mox::Syntax::Lang lang) {
  using Clock = std::chrono::steady_clock;
  std::vector<mox::Syntax::Token> out;
  mox::Syntax::tokens(text, lang, out);
  double floor_best = std::numeric_limits<double>::infinity();
  double tokens_best = floor_best;
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(walk_units(text));
    const auto b = Clock::now();
    mox::Syntax::tokens(text, lang, out);
    benchmark::DoNotOptimize(out.data());
    const auto c = Clock::now();
    floor_best = std::min(floor_best, std::chrono::duration<double, std::micro>(b - a).count());
    tokens_best = std::min(tokens_best, std::chrono::duration<double, std::micro>(c - b).count());
  }
  state.counters["floor_us"] = floor_best;
  state.counters["tokens_us"] = tokens_best;
  state.counters["ratio"] = tokens_best / floor_best;
}

void BM_RatioSwift(benchmark::State& s) { ratio_bench(s, swift_source(), mox::Syntax::Lang::swift); }
void BM_RatioJson(benchmark::State& s) { ratio_bench(s, json_source(), mox::Syntax::Lang::json); }
void BM_RatioProse(benchmark::State& s) { ratio_bench(s, prose_source(), mox::Syntax::Lang::go); }
BENCHMARK(BM_RatioSwift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RatioJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RatioProse)->Unit(benchmark::kMicrosecond);

void BM_FloorSwift(benchmark::State& s) { floor_bench(s, swift_source()); }
void BM_TokensReusedSwift(benchmark::State& s) {
  reused_bench(s, swift_source(), mox::Syntax::Lang::swift);
}
void BM_TokensReusedJson(benchmark::State& s) {
  reused_bench(s, json_source(), mox::Syntax::Lang::json);
}
void BM_TokensReusedProse(benchmark::State& s) {
  reused_bench(s, prose_source(), mox::Syntax::Lang::go);
}
void BM_TokensSwift(benchmark::State& s) { tokens_bench(s, swift_source(), mox::Syntax::Lang::swift); }
void BM_FloorJson(benchmark::State& s) { floor_bench(s, json_source()); }
void BM_TokensJson(benchmark::State& s) { tokens_bench(s, json_source(), mox::Syntax::Lang::json); }
void BM_FloorProse(benchmark::State& s) { floor_bench(s, prose_source()); }
void BM_TokensProse(benchmark::State& s) { tokens_bench(s, prose_source(), mox::Syntax::Lang::go); }
BENCHMARK(BM_FloorSwift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensSwift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensReusedSwift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensReusedJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorProse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensProse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TokensReusedProse)->Unit(benchmark::kMicrosecond);

// Minified program text: long lines of code with a command record now and then, and many
// "name:" keys that are not records.
std::string program_text() {
  const std::string filler =
      "function a(b){return b.map(c=>({name:c.n,value:c.v,kind:\"x\"}))}var d={name:\"Q\",e:1};";
  std::string out;
  out.reserve(kProgram + 1024);
  int i = 0;
  while (out.size() < kProgram) {
    for (int k = 0; k < 40; ++k) out += filler;
    out += "{type:\"local\",name:\"cmd" + std::to_string(i % 300) +
           "\",description:\"Does thing " + std::to_string(i) +
           "\",aliases:[\"c" + std::to_string(i) + "\"],argumentHint:\"[arg]\",isEnabled:()=>!0}";
    ++i;
  }
  return out;
}

void BM_CatalogScan10MB(benchmark::State& state) {
  const std::string text = program_text();
  std::size_t found = 0;
  for (auto _ : state) {
    auto c = mox::SlashCatalog::builtins(text);
    found = c.size();
    benchmark::DoNotOptimize(c);
  }
  state.counters["commands"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CatalogScan10MB)->Unit(benchmark::kMillisecond);

}  // namespace
