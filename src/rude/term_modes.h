// The state a terminal keeps that programs set through their output, followed on the output's
// way to a terminal. Two readers need it, and one table of each mode's default serves both:
//   - the replay a viewer gets on connect (replay_filter.h) puts in front of the output it
//     replays the state the output had reached where the replay begins, so that a program that
//     set its modes once and then drew for a long time (an editor, a monitor) comes back with
//     them;
//   - the end of an attach sets back to its default whatever the relayed output set away from
//     it, and nothing else: a mode the user set before attaching, which the output never
//     touched, stays as it was.
//
// What is followed, each as a terminal takes it:
//   - the alternate screen, and the mode that entered it (CSI ? 1049 h, which also saves the
//     cursor with its origin mode, CSI ? 1047 h or CSI ? 47 h; any of the three l leaves it, and
//     a second entry while there switches nothing);
//   - every other DEC private mode (CSI ? Pm h or l) and ANSI mode (CSI Pm h or l) whose value
//     is not its default (kDecOnByDefault), at most kMaxModes of each; 1048 (a save or restore
//     of the cursor, not a mode) and 2 (the VT52 mode, left only by ESC <) are not followed;
//   - the keypad (ESC = application, ESC > numeric);
//   - keyboard flags pushed (CSI > flags u) and not popped (CSI < n u pops n, 1 when 0 or
//     absent), with their flags: at most kMaxKeyboardPushes, the oldest dropped beyond, as
//     terminals drop it;
//   - key modifier options (CSI > Pp ; Pv m sets resource Pp, CSI > Pp m resets it, CSI > m all
//     of them, CSI > Pp n disables it), for resources 0 to 7;
//   - the cursor style (CSI Ps SP q), the scroll region (CSI Pt ; Pb r) and, while mode 69 is
//     on, the left and right margins (CSI Pl ; Pr s);
//   - the character sets designated to G0 to G3 (ESC ( F and the like) and the one shifted in
//     (SI, SO, ESC n, ESC o);
//   - whether colours were set: the palette (OSC 4) and the dynamic colours OSC 10 to 19, each
//     undone by OSC 104, and 110 to 119.
// A full reset (ESC c) leaves everything at its default; a soft reset (CSI ! p) the cursor shown,
// insert, origin, cursor keys and keypad modes off, the margins and the character sets.
//
// The output is read by the terminal-output tokenizer (term_tokens.h): a sequence split between
// reads counts as if it had arrived whole, one cut short or cancelled counts for nothing. One
// tracker per stream, used from one thread; the state itself is a value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rude/term_tokens.h"

namespace ovix {

// The alternate screen the terminal is in, named by the mode that entered it.
enum class AltScreen : std::uint8_t { kOff, k47, k1047, k1049 };

inline constexpr std::size_t kMaxModes = 64;
inline constexpr std::size_t kMaxKeyboardPushes = 64;
inline constexpr std::size_t kKeyModifierResources = 8;

// The DEC private modes terminals start with on (autowrap, auto-repeat, the cursor shown); every
// other DEC private mode and every ANSI mode starts off.
inline constexpr std::uint16_t kDecOnByDefault[] = {7, 8, 25};

// Modes whose turning on makes a terminal send something at once (in-band resize reports its
// size): a replay never turns them on, since what the terminal sends would be typed into the
// session. The size reaches the program through its pseudo-terminal as ever.
inline constexpr std::uint16_t kDecAnswersWhenSet[] = {2048};

bool dec_default(std::uint16_t mode);
bool dec_answers_when_set(std::uint16_t mode);

// The character set (0 to 3 for G0 to G3) that an escape sequence designates, or -1 when it
// designates none: ESC, an intermediate naming the set ("(" to "+" for sets of 94 characters,
// "-" to "/" for sets of 96), perhaps one more, and the set's final byte.
int charset_designated(const TermToken& token);

// Rows or columns a region spans; 0 for either edge is the screen's own.
struct Span {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  bool operator==(const Span&) const = default;
};

struct TermModes {
  AltScreen screen = AltScreen::kOff;
  bool origin_saved = false;  // origin mode as entering 1049 saved it with the cursor
  // Modes whose value is not their default, in ascending order: the value is the default's
  // opposite.
  std::vector<std::uint16_t> dec{};
  std::vector<std::uint16_t> ansi{};
  bool keypad = false;  // application keypad
  std::uint8_t keyboard_pushes = 0;
  std::array<std::uint16_t, kMaxKeyboardPushes> pushed{};  // oldest first; 0 beyond the count
  // Per resource: 0 its default, 1 disabled, v + 2 set to v.
  std::array<std::uint32_t, kKeyModifierResources> key_modifiers{};
  std::uint16_t cursor_style = 0;
  Span region{};   // rows
  Span margins{};  // columns
  // What ESC designated to G0 to G3: its bytes after ESC ("(0", ")%5"); empty for ASCII.
  std::array<std::array<char, 3>, 4> charsets{};
  std::uint8_t shifted = 0;  // the set shifted in: G0 to G3
  bool palette = false;
  std::uint16_t dynamic_colours = 0;  // bit i: OSC 10 + i set

  bool operator==(const TermModes&) const = default;
  // The value of DEC private mode `mode` as the terminal has it.
  bool dec_on(std::uint16_t mode) const;
  bool ansi_on(std::uint16_t mode) const;
};

// What the tracker reads of the output: the shifts, and only the CSIs that can set something
// it follows (the others, colours and cursor moves above all, are read through unreported).
inline constexpr TermTokenizerOptions kModeTokens{
    .sequences = true,
    .ground_controls = control_bits({0x0E, 0x0F}),
    .csi_finals = csi_final_bits("hlpqrs"),
    .csi_marked_finals = csi_final_bits("hlmnu")};

struct TermModeTracker {
  TermTokenizer tokens{kModeTokens};
  TermModes modes;
  // A string was cut short by an ESC that began another sequence. Terminals differ there: some
  // take the ESC as the string's end, others (a multiplexer among them) as more of the string,
  // which then swallows all that follows until a string terminator. Whoever gives the terminal
  // back ends such a string whatever the reading.
  bool string_cut = false;

  // A tracker that reads on from where this one stands (between reads only).
  TermModeTracker clone() const { return {tokens.clone(), modes, string_cut}; }
  // Whether the terminal may still be inside a string or sequence of the output.
  bool left_open() const {
    return string_cut || tokens.state() != TermTokenizer::State::ground;
  }
};

// What one token does to the state: only a sequence that came whole counts.
void take_token(TermModes& modes, const TermToken& token);

// Runs the bytes of one read through the tracker.
void track_term_modes(TermModeTracker& tracker, std::string_view bytes);

// The origin mode the terminal is in once the alternate screen is left.
bool origin_after_leaving(const TermModes& modes);

// What brings a terminal from its defaults to `modes`, written where nothing has been drawn yet:
// the alternate screen first, then the modes (never one of kDecAnswersWhenSet), the region and
// margins with the cursor kept where it is, the keypad, key modifiers, keyboard pushes, cursor
// style and character sets. Colours are not carried: they were set by strings the state does not
// keep.
std::string modes_setting(const TermModes& modes);

// What brings a terminal from `modes` back to its defaults, each only where `modes` differs from
// them: keyboard pops (while in the alternate screen, where a full-screen program pushed them),
// the alternate screen left by the mode that entered it, the scroll region reset with the cursor
// kept (after leaving 47 or 1047, whose cursor means nothing on the screen now back, and after
// origin mode, which homes it, the cursor goes to the last row), then the other modes, keypad,
// key modifiers, cursor style, character sets and colours, and the keyboard pops on the main
// screen. Colours end with ST.
std::string modes_resetting(const TermModes& modes);

}  // namespace ovix
