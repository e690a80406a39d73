#include "hold/verbs/alt_screen.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix {
namespace {

AltScreen scanned(const std::vector<std::string_view>& reads) {
  AltScreenTracker tracker;
  for (std::string_view read : reads) alt_screen_scan(tracker, read);
  return tracker.screen;
}

// Output arrives in reads cut anywhere: whole, cut at every pair of places (once where the two
// meet), and a byte at a time, the same bytes leave the same screen.
TEST(AltScreenScan, EverySplitTracksTheSame) {
  struct Case {
    std::string output;
    AltScreen screen;
  } cases[] = {
      {"", AltScreen::kOff},
      {"plain text\r\n", AltScreen::kOff},
      {"\x1b[?1049h", AltScreen::k1049},
      {"\x1b[?1047h", AltScreen::k1047},
      {"\x1b[?47h", AltScreen::k47},
      {"before\x1b[?1049h\x1b[2J\x1b[Hdrawn", AltScreen::k1049},
      {"\x1b[?1049hdrawn\x1b[?1049lafter", AltScreen::kOff},
      // Any of the three leaves it; a second entry while there switches nothing.
      {"\x1b[?1049h\x1b[?47l", AltScreen::kOff},
      {"\x1b[?47h\x1b[?1049h", AltScreen::k47},
      {"\x1b[?1047h\x1b[?1047l\x1b[?1049h", AltScreen::k1049},
      // Among other modes of one sequence, the first alternate-screen one counts.
      {"\x1b[?1;1049;25h", AltScreen::k1049},
      {"\x1b[?1049;47h", AltScreen::k1049},
      {"\x1b[?1049h\x1b[?25;1049l", AltScreen::kOff},
      {"\x1b[?01049h", AltScreen::k1049},
      // Not a switch of the alternate screen: ANSI modes, other prefixes, a query of the mode,
      // sub-parameters, other numbers.
      {"\x1b[1049h", AltScreen::kOff},
      {"\x1b[>1049h", AltScreen::kOff},
      {"\x1b[1?1049h", AltScreen::kOff},
      {"\x1b[?1049$p", AltScreen::kOff},
      {"\x1b[?1049 h", AltScreen::kOff},
      {"\x1b[?1049:1h", AltScreen::kOff},
      {"\x1b[?10490h", AltScreen::kOff},
      {"\x1b[?4294968345h", AltScreen::kOff},  // 1049 modulo 2^32
      {"\x1b[?1049s", AltScreen::kOff},
      {"[?1049h", AltScreen::kOff},
      {"\x1b" "7[?1049h", AltScreen::kOff},
      // A sequence cancelled, or cut by a new one, switches nothing; controls inside one are
      // carried out and it goes on.
      {"\x1b[?10\x18" "49h", AltScreen::kOff},
      {"\x1b[?10\x1a" "49h", AltScreen::kOff},
      {"\x1b[?10\x1b[?47h", AltScreen::k47},
      {"\x1b[?10\n49h", AltScreen::k1049},
      {"\x1b\r[?1049h", AltScreen::k1049},
      {"\x1b\x1b[?1049h", AltScreen::k1049},
      // A title that names the sequence is no switch; a sequence right after it is.
      {"\x1b]0;[?1049h\x07\x1b[?1049h", AltScreen::k1049},
      {"\x1b]0;[?1049h\x07", AltScreen::kOff},
  };
  for (const Case& c : cases) {
    const std::string_view out = c.output;
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(scanned({out}), c.screen);
    for (std::size_t i = 0; i <= out.size(); ++i) {
      for (std::size_t j = i; j <= out.size(); ++j) {
        EXPECT_EQ(scanned({out.substr(0, i), out.substr(i, j - i), out.substr(j)}), c.screen)
            << i << " " << j;
      }
    }
    AltScreenTracker bytewise;
    for (char b : out) alt_screen_scan(bytewise, std::string_view(&b, 1));
    EXPECT_EQ(bytewise.screen, c.screen);
  }
}

}  // namespace
}  // namespace ovix
