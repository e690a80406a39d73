// Follows output on its way to a terminal for the modes that giving the terminal back cannot
// simply switch off, because switching them off when they are not on does harm:
//   - the alternate screen, and by which mode it was entered (CSI ? 1049 h, which also saves the
//     cursor, CSI ? 1047 h or CSI ? 47 h; any of the three l leaves it). Leaving 1049 restores
//     whatever cursor the terminal saved last, perhaps for a program that ended long before, so
//     it is left only when the output entered it, and the way it was entered;
//   - the keyboard flags pushed (CSI > flags u) and not popped (CSI < n u pops n, 1 when n is 0
//     or absent): popping more than was pushed would pop entries of whatever ran before;
//   - origin mode (CSI ? 6 h), because switching it off moves the cursor home. Leaving 1049
//     restores the origin mode it saved with the cursor.
// A full reset (ESC c) leaves all of them off; a soft reset (CSI ! p) leaves origin mode off.
//
// The output is read by the terminal-output tokenizer (term_tokens.h), so a sequence split
// between reads counts as if it had arrived whole, and one cut short or cancelled counts for
// nothing, as in the terminal. One tracker per stream, used from one thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "rude/term_tokens.h"

namespace ovix {

// The alternate screen the terminal is in, named by the mode that entered it: a second mode set
// while the terminal is already there switches nothing, so the first one is what counts.
enum class AltScreen : std::uint8_t { kOff, k47, k1047, k1049 };

// Pushes counted at most: far more than any terminal keeps.
inline constexpr std::uint32_t kMaxKeyboardPushes = 4096;

struct ScreenModes {
  AltScreen screen = AltScreen::kOff;
  std::uint32_t keyboard_pushes = 0;  // pushed and not popped
  bool origin = false;                // origin mode on
  bool origin_saved = false;          // what leaving 1049 restores
  bool operator==(const ScreenModes&) const = default;
};

struct ScreenModeTracker {
  TermTokenizer tokens;
  ScreenModes modes;
};

// Runs the bytes of one read through the tracker.
void track_screen_modes(ScreenModeTracker& tracker, std::string_view bytes);

// The origin mode the terminal is in once the alternate screen is left (as giving the terminal
// back leaves it).
bool origin_after_leaving(const ScreenModes& modes);

}  // namespace ovix
