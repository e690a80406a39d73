#include "rude/screen_modes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {

static void PrintTo(const ScreenModes& m, std::ostream* os) {
  *os << "{screen " << static_cast<int>(m.screen) << ", pushes " << m.keyboard_pushes
      << ", origin " << m.origin << ", saved " << m.origin_saved << "}";
}

namespace {

ScreenModes tracked(const std::vector<std::string_view>& reads) {
  ScreenModeTracker tracker;
  for (std::string_view read : reads) {
    const std::string copy(read);  // each read in a buffer of its own, gone once read
    track_screen_modes(tracker, copy);
  }
  return tracker.modes;
}

struct Case {
  std::string output;
  ScreenModes modes;
};

// Output arrives in reads cut anywhere: whole, cut at every pair of places (once where the two
// meet), and a byte at a time, the same bytes leave the same modes.
void expect_every_split(const Case& c) {
  const std::string_view out = c.output;
  SCOPED_TRACE(testing::PrintToString(c.output));
  EXPECT_EQ(tracked({out}), c.modes);
  for (std::size_t i = 0; i <= out.size(); ++i) {
    for (std::size_t j = i; j <= out.size(); ++j) {
      EXPECT_EQ(tracked({out.substr(0, i), out.substr(i, j - i), out.substr(j)}), c.modes)
          << i << " " << j;
    }
  }
  std::vector<std::string_view> bytewise;
  for (std::size_t i = 0; i < out.size(); ++i) bytewise.push_back(out.substr(i, 1));
  EXPECT_EQ(tracked(bytewise), c.modes);
}

constexpr ScreenModes kOff{};
constexpr ScreenModes screen(AltScreen s) { return {.screen = s}; }
constexpr ScreenModes pushes(std::uint32_t n) { return {.keyboard_pushes = n}; }

TEST(ScreenModes, AlternateScreen) {
  const Case cases[] = {
      {"", kOff},
      {"plain text\r\n", kOff},
      {"\x1b[?1049h", screen(AltScreen::k1049)},
      {"\x1b[?1047h", screen(AltScreen::k1047)},
      {"\x1b[?47h", screen(AltScreen::k47)},
      {"before\x1b[?1049h\x1b[2J\x1b[Hdrawn", screen(AltScreen::k1049)},
      {"\x1b[?1049hdrawn\x1b[?1049lafter", kOff},
      // Any of the three leaves it; a second entry while there switches nothing.
      {"\x1b[?1049h\x1b[?47l", kOff},
      {"\x1b[?47h\x1b[?1049h", screen(AltScreen::k47)},
      {"\x1b[?1047h\x1b[?1047l\x1b[?1049h", screen(AltScreen::k1049)},
      // Among other modes of one sequence, the first alternate-screen one counts.
      {"\x1b[?1;1049;25h", screen(AltScreen::k1049)},
      {"\x1b[?1049;47h", screen(AltScreen::k1049)},
      {"\x1b[?1049h\x1b[?25;1049l", kOff},
      {"\x1b[?01049h", screen(AltScreen::k1049)},
      // Not a switch of the alternate screen: ANSI modes, other markers, a query of the mode,
      // sub-parameters, other numbers.
      {"\x1b[1049h", kOff},
      {"\x1b[>1049h", kOff},
      {"\x1b[1?1049h", kOff},
      {"\x1b[?1049$p", kOff},
      {"\x1b[?1049 h", kOff},
      {"\x1b[?1049:1h", kOff},
      {"\x1b[?10490h", kOff},
      {"\x1b[?4294968345h", kOff},  // 1049 modulo 2^32
      {"\x1b[?1049s", kOff},
      {"[?1049h", kOff},
      {"\x1b" "7[?1049h", kOff},
      // A sequence cancelled, or cut by a new one, switches nothing; controls inside one are
      // carried out and it goes on, as do bytes from 0x80 and DEL, which are passed over.
      {"\x1b[?10\x18" "49h", kOff},
      {"\x1b[?10\x1a" "49h", kOff},
      {"\x1b[?10\x1b[?47h", screen(AltScreen::k47)},
      {"\x1b[?10\n49h", screen(AltScreen::k1049)},
      {"\x1b\r[?1049h", screen(AltScreen::k1049)},
      {"\x1b\x1b[?1049h", screen(AltScreen::k1049)},
      {"\x1b[?10\xc3\xa9\x7f" "49h", screen(AltScreen::k1049)},
      // A title that names the sequence is no switch; a sequence right after it is.
      {"\x1b]0;[?1049h\x07\x1b[?1049h", screen(AltScreen::k1049)},
      {"\x1b]0;[?1049h\x07", kOff},
      {"\x1bP[?1049h\x1b\\", kOff},
      // A full reset leaves it.
      {"\x1b[?1049h\x1b" "c", kOff},
  };
  for (const Case& c : cases) expect_every_split(c);
}

// Keyboard flags: each push counts once, a pop takes its count (1 when 0 or absent) and never
// more than was pushed; setting flags without a push, and the query, count for nothing.
TEST(ScreenModes, KeyboardFlagPushesAndPops) {
  const Case cases[] = {
      {"\x1b[>1u", pushes(1)},
      {"\x1b[>u\x1b[>31u\x1b[>0u", pushes(3)},
      {"\x1b[>1u\x1b[>1u\x1b[<u", pushes(1)},
      {"\x1b[>1u\x1b[>1u\x1b[<0u", pushes(1)},
      {"\x1b[>1u\x1b[>1u\x1b[>1u\x1b[<2u", pushes(1)},
      {"\x1b[>1u\x1b[<5u", kOff},
      {"\x1b[<3u\x1b[>1u", pushes(1)},
      {"\x1b[=1;1u\x1b[?u\x1b[u\x1b[1u", kOff},
      {"\x1b[>1$u\x1b[>1:2u\x1b[1>u", kOff},
      {"\x1b[>1\x1b[u", kOff},
      {"\x1b[>1u\x1b" "c", kOff},
      {"\x1b[?1049h\x1b[>1u", {.screen = AltScreen::k1049, .keyboard_pushes = 1}},
  };
  for (const Case& c : cases) expect_every_split(c);

  std::string many;
  for (int i = 0; i < 5000; ++i) many += "\x1b[>1u";
  EXPECT_EQ(tracked({many}).keyboard_pushes, kMaxKeyboardPushes);
}

// Origin mode as the terminal has it, and as it will have it once the alternate screen is left.
TEST(ScreenModes, OriginMode) {
  const Case cases[] = {
      {"\x1b[?6h", {.origin = true}},
      {"\x1b[?6h\x1b[?6l", kOff},
      {"\x1b[?1;6h", {.origin = true}},
      {"\x1b[?6h\x1b[!p", kOff},
      {"\x1b[?6h\x1b[?1049h\x1b[?6l",
       {.screen = AltScreen::k1049, .origin = false, .origin_saved = true}},
      {"\x1b[?6h\x1b[?1049h\x1b[?6l\x1b[?1049l", {.origin = true, .origin_saved = true}},
      {"\x1b[?1049h\x1b[?6h", {.screen = AltScreen::k1049, .origin = true}},
      {"\x1b[?47h\x1b[?6h\x1b[?47l", {.origin = true}},
  };
  for (const Case& c : cases) expect_every_split(c);
  EXPECT_TRUE(origin_after_leaving({.screen = AltScreen::k1049, .origin_saved = true}));
  EXPECT_FALSE(origin_after_leaving({.screen = AltScreen::k1049, .origin = true}));
  EXPECT_TRUE(origin_after_leaving({.screen = AltScreen::k47, .origin = true}));
}

}  // namespace
}  // namespace ovix
