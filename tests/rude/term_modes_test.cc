#include "rude/term_modes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {

static void PrintTo(const TermModes& m, std::ostream* os) {
  *os << "{screen " << static_cast<int>(m.screen) << ", saved " << m.origin_saved << ", dec";
  for (const auto mode : m.dec) *os << " " << mode;
  *os << ", ansi";
  for (const auto mode : m.ansi) *os << " " << mode;
  *os << ", keypad " << m.keypad << ", pushes " << int{m.keyboard_pushes} << " [";
  for (int i = 0; i < m.keyboard_pushes; ++i) *os << " " << m.pushed[static_cast<std::size_t>(i)];
  *os << " ], modifiers";
  for (const auto v : m.key_modifiers) *os << " " << v;
  *os << ", style " << m.cursor_style << ", region " << m.region.first << "-" << m.region.last
      << ", margins " << m.margins.first << "-" << m.margins.last << ", charsets";
  for (const auto& c : m.charsets) {
    *os << " '" << std::string(c.data(), c[2] ? 3 : c[0] ? 2 : 0) << "'";
  }
  *os << ", shifted " << int{m.shifted} << ", palette " << m.palette << ", colours "
      << m.dynamic_colours << "}";
}

namespace {

TermModes tracked(const std::vector<std::string_view>& reads) {
  TermModeTracker tracker;
  for (std::string_view read : reads) {
    const std::string copy(read);  // each read in a buffer of its own, gone once read
    track_term_modes(tracker, copy);
  }
  return tracker.modes;
}

struct Case {
  std::string output;
  TermModes modes;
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

const TermModes kOff{};
TermModes screen(AltScreen s) { return {.screen = s}; }
TermModes dec(std::vector<std::uint16_t> modes) { return {.dec = std::move(modes)}; }
TermModes pushes(std::vector<std::uint16_t> flags) {
  TermModes m;
  for (const auto f : flags) m.pushed[m.keyboard_pushes++] = f;
  return m;
}

TEST(TermModes, AlternateScreen) {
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
      {"\x1b[?1049;47h", screen(AltScreen::k1049)},
      {"\x1b[?1049h\x1b[?25;1049l", dec({25})},
      {"\x1b[?01049h", screen(AltScreen::k1049)},
      // Not a switch of the alternate screen: an ANSI mode, other markers, a query of the mode,
      // sub-parameters, other numbers.
      {"\x1b[1049h", {.ansi = {1049}}},
      {"\x1b[>1049h", kOff},
      {"\x1b[1?1049h", kOff},
      {"\x1b[?1049$p", kOff},
      {"\x1b[?1049 h", kOff},
      {"\x1b[?1049:1h", kOff},
      {"\x1b[?4294968345h", dec({65535})},  // saturates, and is no 1049 modulo 2^32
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

// Every other mode is followed by whether it is away from its default: the value a terminal
// starts with (on for autowrap, auto-repeat and the cursor shown, off for the rest).
TEST(TermModes, ModesAwayFromTheirDefault) {
  const Case cases[] = {
      {"\x1b[?1000h\x1b[?1006h\x1b[?2004h", dec({1000, 1006, 2004})},
      {"\x1b[?1006;1000;2004h", dec({1000, 1006, 2004})},
      {"\x1b[?1000h\x1b[?1000l", kOff},
      {"\x1b[?25l\x1b[?7l", dec({7, 25})},
      {"\x1b[?25l\x1b[?25h\x1b[?7h\x1b[?8h", kOff},
      {"\x1b[?2048h\x1b[?2031h\x1b[?1007h\x1b[?9h\x1b[?67h\x1b[?12h",
       dec({9, 12, 67, 1007, 2031, 2048})},
      // 1048 saves or restores the cursor and 2 switches to the VT52 mode: neither is followed.
      {"\x1b[?1048h\x1b[?2l", kOff},
      {"\x1b[?;1h", dec({1})},
      {"\x1b[4h\x1b[20h", {.ansi = {4, 20}}},
      {"\x1b[4;20h\x1b[4l", {.ansi = {20}}},
      // A soft reset: the cursor shown, insert, origin, cursor keys, keypad, region, margins,
      // character sets; the mouse stays.
      {"\x1b[?1;6;66;1000h\x1b[?25l\x1b[4h\x1b=\x1b[2;5r\x1b(0\x0e\x1b[!p", dec({1000})},
      {"\x1b=", {.keypad = true}},
      {"\x1b=\x1b>", kOff},
      {"\x1b[5 q", {.cursor_style = 5}},
      {"\x1b[5 q\x1b[ q", kOff},
      {"\x1b[>4;2m", {.key_modifiers = {0, 0, 0, 0, 4}}},
      {"\x1b[>4;2m\x1b[>4m", kOff},
      {"\x1b[>4;2m\x1b[>1;1m\x1b[>m", kOff},
      {"\x1b[>4n", {.key_modifiers = {0, 0, 0, 0, 1}}},
      {"\x1b[>9;1m\x1b[>n", kOff},
      {"\x1b[5;10r", {.region = {5, 10}}},
      {"\x1b[0;10r", {.region = {1, 10}}},
      {"\x1b[3r", {.region = {3, 0}}},
      {"\x1b[5;10r\x1b[r", kOff},
      {"\x1b[5;10r\x1b[10;5r\x1b[1;1r", {.region = {5, 10}}},
      {"\x1b[5;10s", kOff},  // without mode 69, the cursor saved
      {"\x1b[?69h\x1b[5;10s", {.dec = {69}, .margins = {5, 10}}},
      {"\x1b[?69h\x1b[5;10s\x1b[?69l", kOff},
      {"\x1b(0", {.charsets = {{{'(', '0', 0}}}}},
      {"\x1b)0\x0e", {.charsets = {{{}, {')', '0', 0}}}, .shifted = 1}},
      {"\x1b)0\x0e\x0f\x1b)B", kOff},
      {"\x1b(%5\x1b-A\x1bn", {.charsets = {{{'(', '%', '5'}, {'-', 'A', 0}}}, .shifted = 2}},
      {"\x1b" "(0\x1b" "(B", kOff},
      {"\x1b#8\x1b%G", kOff},
      {"\x1b]4;1;rgb:ff/00/00\x07", {.palette = true}},
      {"\x1b]4;1;?\x07\x1b]104;1\x07", kOff},
      {"\x1b]4;1;red\x1b\\\x1b]104\x1b\\", kOff},
      {"\x1b]12;#000000\x07\x1b]10;?;#ffffff\x07", {.dynamic_colours = 0b110}},
      {"\x1b]11;#000\x07\x1b]111\x07", kOff},
  };
  for (const Case& c : cases) expect_every_split(c);

  std::string many;
  for (int mode = 3000; mode < 3100; ++mode) many += "\x1b[?" + std::to_string(mode) + "h";
  EXPECT_EQ(tracked({many}).dec.size(), kMaxModes);
}

// Keyboard flags: each push is kept with its flags, a pop takes its count (1 when 0 or absent)
// and never more than was pushed; setting flags without a push, and the query, count for
// nothing.
TEST(TermModes, KeyboardFlagPushesAndPops) {
  const Case cases[] = {
      {"\x1b[>1u", pushes({1})},
      {"\x1b[>u\x1b[>31u\x1b[>0u", pushes({0, 31, 0})},
      {"\x1b[>1u\x1b[>3u\x1b[<u", pushes({1})},
      {"\x1b[>1u\x1b[>1u\x1b[<0u", pushes({1})},
      {"\x1b[>1u\x1b[>2u\x1b[>3u\x1b[<2u", pushes({1})},
      {"\x1b[>1u\x1b[<5u", kOff},
      {"\x1b[<3u\x1b[>1u", pushes({1})},
      {"\x1b[=1;1u\x1b[?u\x1b[u\x1b[1u", kOff},
      {"\x1b[>1$u\x1b[>1:2u\x1b[1>u", kOff},
      {"\x1b[>1\x1b[u", kOff},
      {"\x1b[>1u\x1b" "c", kOff},
  };
  for (const Case& c : cases) expect_every_split(c);

  // Beyond the bound the oldest goes, as terminals drop it.
  std::string many;
  for (int i = 0; i < 70; ++i) many += "\x1b[>" + std::to_string(i) + "u";
  const TermModes m = tracked({many});
  EXPECT_EQ(m.keyboard_pushes, kMaxKeyboardPushes);
  EXPECT_EQ(m.pushed.front(), 6);
  EXPECT_EQ(m.pushed.back(), 69);
}

// Origin mode as the terminal has it, and as it will have it once the alternate screen is left.
TEST(TermModes, OriginMode) {
  const Case cases[] = {
      {"\x1b[?6h", dec({6})},
      {"\x1b[?6h\x1b[?6l", kOff},
      {"\x1b[?6h\x1b[!p", kOff},
      {"\x1b[?6h\x1b[?1049h\x1b[?6l", {.screen = AltScreen::k1049, .origin_saved = true}},
      {"\x1b[?6h\x1b[?1049h\x1b[?6l\x1b[?1049l", dec({6})},
      {"\x1b[?1049h\x1b[?6h", {.screen = AltScreen::k1049, .dec = {6}}},
      {"\x1b[?47h\x1b[?6h\x1b[?47l", dec({6})},
  };
  for (const Case& c : cases) expect_every_split(c);
  EXPECT_TRUE(origin_after_leaving({.screen = AltScreen::k1049, .origin_saved = true}));
  EXPECT_FALSE(origin_after_leaving({.screen = AltScreen::k1049, .dec = {6}}));
  EXPECT_TRUE(origin_after_leaving({.screen = AltScreen::k47, .dec = {6}}));
}

// The one table of defaults, both ways: what sets a state on a terminal at its defaults, and what
// sets it back, each only where the state differs from them.
TEST(TermModes, SettingAndResettingBytes) {
  struct Bytes {
    TermModes modes;
    std::string setting;
    std::string resetting;
  };
  const Bytes cases[] = {
      {{}, "", ""},
      {{.screen = AltScreen::k1049, .dec = {1, 25, 1000, 1006, 2004}, .keypad = true},
       "\x1b[?1049h\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?25l\x1b=",
       "\x1b[?1049l\x1b[?1l\x1b[?1000l\x1b[?1006l\x1b[?2004l\x1b[?25h\x1b>"},
      // A mode that answers when set is never set; it is reset like any other.
      {dec({2031, 2048}), "\x1b[?2031h", "\x1b[?2031l\x1b[?2048l"},
      {{.ansi = {4, 20}}, "\x1b[4h\x1b[20h", "\x1b[4l\x1b[20l"},
      {{.screen = AltScreen::k47}, "\x1b[?47h", "\x1b[?47l\x1b[9999H"},
      {{.screen = AltScreen::k1047, .region = {2, 9}}, "\x1b[?1047h\x1b" "7\x1b[2;9r\x1b" "8",
       "\x1b[?1047l\x1b[r\x1b[9999H"},
      {{.region = {2, 9}}, "\x1b" "7\x1b[2;9r\x1b" "8", "\x1b" "7\x1b[r\x1b" "8"},
      {{.dec = {69}, .margins = {3, 0}}, "\x1b[?69h\x1b" "7\x1b[3s\x1b" "8", "\x1b[?69l"},
      {dec({6}), "\x1b[?6h", "\x1b[?6l\x1b[9999H"},
      {{.screen = AltScreen::k1049, .origin_saved = true},
       "\x1b[?6h\x1b[?1049h\x1b[?6l", "\x1b[?1049l\x1b[?6l\x1b[9999H"},
      {{.screen = AltScreen::k1049, .origin_saved = true, .dec = {6}}, "\x1b[?6h\x1b[?1049h",
       "\x1b[?1049l\x1b[?6l\x1b[9999H"},
      {pushes({1, 31}), "\x1b[>1u\x1b[>31u", "\x1b[<2u"},
      {{.screen = AltScreen::k1049, .keyboard_pushes = 1, .pushed = {5}},
       "\x1b[?1049h\x1b[>5u", "\x1b[<1u\x1b[?1049l"},
      {{.key_modifiers = {0, 3, 0, 0, 1}}, "\x1b[>1;1m\x1b[>4n", "\x1b[>1m\x1b[>4m"},
      {{.cursor_style = 5}, "\x1b[5 q", "\x1b[0 q"},
      {{.charsets = {{{'(', '0', 0}, {}, {'*', '%', '5'}}}, .shifted = 1},
       "\x1b(0\x1b*%5\x0e", "\x1b(B\x1b*B\x0f"},
      {{.palette = true, .dynamic_colours = 0b101}, "",
       "\x1b]104\x1b\\\x1b]110\x1b\\\x1b]112\x1b\\"},
  };
  for (const Bytes& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.setting));
    EXPECT_EQ(modes_setting(c.modes), c.setting);
    EXPECT_EQ(modes_resetting(c.modes), c.resetting);
    // Read back, the setting gives the state (but the modes that answer, and colours), and the
    // resetting after it the defaults.
    TermModes want = c.modes;
    std::erase_if(want.dec, [](std::uint16_t m) { return dec_answers_when_set(m); });
    want.palette = false;
    want.dynamic_colours = 0;
    EXPECT_EQ(tracked({c.setting}), want);
    EXPECT_EQ(tracked({c.setting, modes_resetting(want)}), kOff);
  }
}

}  // namespace
}  // namespace ovix
