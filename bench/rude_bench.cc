// Costs of the holder's per-byte work: reassembling frames from viewer reads, and scanning
// terminal output for escapes. Each runs at several sizes; the bytes/second counter staying flat
// across sizes is what shows the cost is linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rude/frame.h"
#include "rude/osc.h"
#include "rude/term_tokens.h"

namespace {

constexpr std::size_t kRead = 4096;  // a viewer read

// One frame of `size` payload bytes arriving in 4 KiB reads, as a large paste would.
void BM_DecoderPushLargeFrame(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string bytes = ovix::encode_frame(ovix::kFrameInput, std::string(size, 'p')).value();
  for (auto _ : state) {
    ovix::FrameDecoder decoder;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRead) {
      frames += ovix::decoder_push(decoder, std::string_view(bytes).substr(at, kRead)).size();
    }
    if (frames != 1) state.SkipWithError("frame not decoded");
    benchmark::DoNotOptimize(decoder.buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecoderPushLargeFrame)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20);

// Many small frames (keystrokes and requests) delivered by one read.
void BM_DecoderPushSmallFrames(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes += i % 4 == 0 ? ovix::json_frame({{"op", "resize"}, {"cols", 120}, {"rows", 40}})
                        : ovix::encode_frame(ovix::kFrameInput, "k").value();
  }
  for (auto _ : state) {
    ovix::FrameDecoder decoder;
    const auto frames = ovix::decoder_push(decoder, bytes);
    if (frames.size() != count) state.SkipWithError("frames lost");
    benchmark::DoNotOptimize(frames.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DecoderPushSmallFrames)->Arg(1000)->Arg(10000)->Arg(100000);

// What a full-screen program with colours prints: an escape every few bytes (colours, cursor
// moves), a window title and a hyperlink now and then.
std::string escape_heavy(std::size_t size) {
  static const std::string kPieces[] = {
      "\x1b[38;5;196m", "error", "\x1b[0m", " ", "\x1b[1;32m", "ok", "\x1b[m", "\x1b[12;40H",
      "\x1b[K", "src/rude/osc.cc", "\r\n", "\x1b[2m", "42", "\x1b[22m", " ", "\x1b[?25l",
  };
  std::string out;
  std::size_t i = 0;
  while (out.size() < size) {
    out += kPieces[i % std::size(kPieces)];
    if (++i % 200 == 0) out += "\x1b]0;vim osc.cc\x07";
    if (i % 300 == 0) out += "\x1b]8;;file:///src/rude/osc.cc\x1b\\osc.cc\x1b]8;;\x1b\\";
  }
  out.resize(size);
  return out;
}

std::string plain(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "drwxr-xr-x  5 user  staff   160 Jan  3 12:00 src\r\n";
  out.resize(size);
  return out;
}

// Shell integration marks a prompt with several short OSC strings per line.
std::string osc_heavy(std::size_t size) {
  std::string out;
  while (out.size() < size) {
    out += "\x1b]133;A\x07$ make\x1b]133;B\x07\x1b]133;C\x07ok\r\n\x1b]133;D;0\x07";
  }
  out.resize(size);
  return out;
}

// The holder scans each read of at most 64 KiB; larger inputs are scanned read by read. With
// `reuse`, one signal vector serves every read (the appending form); without, each read returns
// a fresh vector.
template <std::string (*Make)(std::size_t), bool reuse>
void BM_OscScan(benchmark::State& state) {
  const std::string bytes = Make(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kPtyRead = 64 << 10;
  ovix::OscScanner scanner;
  std::vector<ovix::OscSignal> kept;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kPtyRead) {
      const std::string_view read = std::string_view(bytes).substr(at, kPtyRead);
      if (reuse) {
        kept.clear();
        ovix::osc_scan(scanner, read, kept);
        benchmark::DoNotOptimize(kept.data());
      } else {
        auto signals = ovix::osc_scan(scanner, read);
        benchmark::DoNotOptimize(signals.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
constexpr std::int64_t kMinScan = 16 << 10;
constexpr std::int64_t kMaxScan = 4 << 20;
BENCHMARK(BM_OscScan<escape_heavy, false>)
    ->Name("BM_OscScanEscapeHeavy")->RangeMultiplier(4)->Range(kMinScan, kMaxScan);
BENCHMARK(BM_OscScan<plain, false>)
    ->Name("BM_OscScanPlain")->RangeMultiplier(4)->Range(kMinScan, kMaxScan);
BENCHMARK(BM_OscScan<osc_heavy, false>)
    ->Name("BM_OscScanOscHeavy")->RangeMultiplier(4)->Range(kMinScan, kMaxScan);
BENCHMARK(BM_OscScan<osc_heavy, true>)
    ->Name("BM_OscScanOscHeavyKeptVector")->RangeMultiplier(4)->Range(kMinScan, kMaxScan);

// The tokenizer with every sequence reported, as the replay filter and the attach's mode
// tracker read output: what reading CSIs in full costs beside the escape reader's scan.
template <std::string (*Make)(std::size_t)>
void BM_TermTokens(benchmark::State& state) {
  const std::string bytes = Make(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kPtyRead = 64 << 10;
  ovix::TermTokenizer tokenizer;
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < bytes.size(); at += kPtyRead) {
      tokenizer.feed(std::string_view(bytes).substr(at, kPtyRead));
      while (const ovix::TermToken* t = tokenizer.next()) tokens += t->final != 0;
    }
  }
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TermTokens<escape_heavy>)->Name("BM_TermTokensEscapeHeavy")->Arg(1 << 20);
BENCHMARK(BM_TermTokens<plain>)->Name("BM_TermTokensPlain")->Arg(1 << 20);
BENCHMARK(BM_TermTokens<osc_heavy>)->Name("BM_TermTokensOscHeavy")->Arg(1 << 20);

// A mark as programs send it, split over two reads.
void BM_OscScanMark(benchmark::State& state) {
  const std::string mark =
      "\x1b]7475;{\"v\":1,\"id\":\"m-abcd1234\",\"kind\":\"gate\",\"tool\":\"deploy\","
      "\"title\":\"Ship the build?\",\"severity\":\"warn\",\"expires_in\":600}\x07";
  ovix::OscScanner scanner;
  for (auto _ : state) {
    auto first = ovix::osc_scan(scanner, std::string_view(mark).substr(0, 30));
    auto second = ovix::osc_scan(scanner, std::string_view(mark).substr(30));
    if (second.size() != 1) state.SkipWithError("mark not read");
    benchmark::DoNotOptimize(second.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_OscScanMark);

}  // namespace
