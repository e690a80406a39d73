// The terminal prompt record of a full 60 x 240 pane, as the front end reads it on every screen
// change, against the floor it cannot beat: ICU's grapheme segmentation of the same text alone
// (a character break iterator walked over the whole screen).
//
// Three screens, each 60 rows of 240 cells padded with spaces as a terminal's rows are:
//   agent   an agent's transcript with box glyphs, a permission prompt and a status line
//   picker  the same transcript ending in a picker
//   noise   cells drawn at random from the glyphs the readers look for and from others (wide,
//           combining, NUL, no-break space, bytes that are not UTF-8)
// Target: under 0.5 ms a read.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include "base/text/graphemes.h"
#include "core/screen/term_prompt.h"

namespace {

constexpr int kRows = 60;
constexpr int kCols = 240;

std::string padded(const std::string& row) {
  std::string out = row;
  // Rows are padded to the pane's width; a wide glyph counts once here, which is near enough.
  int cells = 0;
  for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
  for (; cells < kCols; ++cells) out.push_back(' ');
  return out;
}

std::string screenOf(const std::vector<std::string>& bottom) {
  static const char* kTranscript[] = {
      "⏺ Read(src/core/screen/screen_picker.cc)",
      "  ⎿  Read 212 lines (ctrl+r to expand)",
      "⏺ The footer search scans from the bottom of the screen and stops at the first hit, so "
      "a picker low on the screen is found after a few rows.",
      "⏺ Bash(make -j 3 && ctest --output-on-failure)",
      "  ⎿  [100%] Built target moxcore — 42 tests passed · 0 failed",
      "✻ Thinking… (12s · ↑ 1.2k tokens · esc to interrupt)",
      "  > Why is the cursor column counted in characters and not bytes?",
  };
  std::vector<std::string> rows;
  for (int i = 0; static_cast<int>(rows.size()) + static_cast<int>(bottom.size()) < kRows; ++i) {
    rows.push_back(kTranscript[i % std::size(kTranscript)]);
  }
  rows.insert(rows.end(), bottom.begin(), bottom.end());
  std::string screen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) screen.push_back('\n');
    screen += padded(rows[i]);
  }
  return screen;
}

const std::string& agentScreen() {
  static const std::string s = screenOf({
      "╭──────────────────────────────────────────╮",
      "│ Bash command                             │",
      "│ Command: make clean                      │",
      "│ removes the build folder                 │",
      "╰──────────────────────────────────────────╯",
      " Do you want to proceed?",
      " ❯ 1. Yes",
      "   2. Yes, and don't ask again for make commands",
      "   3. No, and tell Claude what to do differently (esc)",
      "",
      "  ⏵⏵ accept edits on (shift+tab to cycle)",
  });
  return s;
}

const std::string& pickerScreen() {
  static const std::string s = screenOf({
      " ──────────────────────────────────────────────",
      " Select model",
      " Switch between models. Applies to this session.",
      "",
      " ❯ 1. Default (recommended)  Opus for complex tasks",
      "   2. Sonnet                 Fast everyday model",
      "   3. Haiku                  Quickest answers",
      "",
      " Enter to confirm · Esc to exit",
  });
  return s;
}

const std::string& noiseScreen() {
  static const std::string s = [] {
    const std::vector<std::string> glyphs = {
        " ", " ", " ", " ", "a", "Z", "1", "2", ".", "?", "❯", ">", "│", "─", "[x]", "…", "✻",
        "Enter to confirm", "Esc to go back", "\u0301", "\u00A0", "日", "👍", "\t",
        std::string(1, '\0'), "\xFF"};
    std::mt19937 rng(60240);
    std::uniform_int_distribution<std::size_t> pick(0, glyphs.size() - 1);
    std::string out;
    for (int row = 0; row < kRows; ++row) {
      if (row > 0) out.push_back('\n');
      for (int col = 0; col < kCols; ++col) out += glyphs[pick(rng)];
    }
    return out;
  }();
  return s;
}

const std::string& screenFor(int which) {
  return which == 0 ? agentScreen() : which == 1 ? pickerScreen() : noiseScreen();
}

void label(benchmark::State& state, int which) {
  static const char* kNames[] = {"agent", "picker", "noise"};
  state.SetLabel(kNames[which]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * screenFor(which).size()));
}

void BM_TermPromptRead(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& screen = screenFor(which);
  const char* st = which == 0 ? "waiting" : "working";
  for (auto _ : state) benchmark::DoNotOptimize(mox::TermPrompt::read(screen, st));
  label(state, which);
}
BENCHMARK(BM_TermPromptRead)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The floor: ICU's character break iterator over the whole screen, every boundary visited.
void BM_IcuGraphemes(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& screen = screenFor(which);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  for (auto _ : state) {
    UText ut = UTEXT_INITIALIZER;
    status = U_ZERO_ERROR;
    utext_openUTF8(&ut, screen.data(), static_cast<int64_t>(screen.size()), &status);
    bi->setText(&ut, status);
    std::size_t n = 0;
    for (int32_t b = bi->first(); b != icu::BreakIterator::DONE; b = bi->next()) ++n;
    utext_close(&ut);
    benchmark::DoNotOptimize(n);
  }
  label(state, which);
}
BENCHMARK(BM_IcuGraphemes)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The library's own count of the same characters (ICU only around non-ASCII text), for scale.
void BM_TextLayerGraphemes(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& screen = screenFor(which);
  for (auto _ : state) benchmark::DoNotOptimize(ovix::text::grapheme_count(screen));
  label(state, which);
}
BENCHMARK(BM_TextLayerGraphemes)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
