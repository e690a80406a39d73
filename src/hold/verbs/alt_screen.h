// Follows the output `attach` relays to the user's terminal for one thing: whether it left the
// terminal in the alternate screen, and by which mode. Full-screen programs enter it with
// CSI ? 1049 h (which also saves the cursor), CSI ? 1047 h or CSI ? 47 h, and leave it with the
// matching l; when an attach ends inside it, the terminal must leave it the same way, and when the
// output never entered it the terminal must not be told to leave it at all: leaving 1049 restores
// the cursor the terminal saved, which may be one a program saved long before the attach.
//
// The tracker reads the escape sequences as a terminal does (ESC starts a new sequence wherever it
// comes, CAN and SUB cancel one, other control characters inside one are carried out without
// ending it) and keeps its state across reads, so a sequence split between two reads counts as if
// it had arrived whole. A sequence with any other prefix, intermediate or sub-parameter is not a
// mode switch and is passed over. The state is a few bytes; each byte is looked at once. One
// tracker per attach, used from its thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace ovix {

// The alternate screen the terminal is in, named by the mode that entered it: a second mode set
// while the terminal is already there switches nothing, so the first one is what counts.
enum class AltScreen : std::uint8_t { kOff, k47, k1047, k1049 };

struct AltScreenTracker {
  enum class State : std::uint8_t { ground, escape, csi, csi_ignore };
  State state = State::ground;
  bool csi_start = false;    // nothing read yet after ESC [
  bool dec_private = false;  // the parameters began with "?"
  std::uint32_t param = 0;   // the parameter being read, capped above every mode number
  AltScreen first = AltScreen::kOff;  // the first alternate-screen mode among the parameters
  AltScreen screen = AltScreen::kOff;
  bool operator==(const AltScreenTracker&) const = default;
};

// Runs the bytes of one read through the tracker.
void alt_screen_scan(AltScreenTracker& tracker, std::string_view bytes);

}  // namespace ovix
