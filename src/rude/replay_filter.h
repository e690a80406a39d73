// What a viewer that connects is replayed of a session's kept output: the terminal as the
// session's programs left it, and the output as it drew. A program sets its modes once and then
// draws for as long as it runs, so the kept window seldom holds them; and the output holds much
// that happened once, for the terminals that showed it then, and must not happen again: queries
// whose answers a terminal types into the session (where a shell reads them as keys), clipboard
// writes that would copy the session's old text over what the user copied since, bells and
// notifications, window operations, the erasure of the user's own scrollback.
//
// So the replay is built by rule rather than by a list of what to leave out, which terminals
// outgrow:
//   1. In front, the state the output had reached at the window's first byte (term_modes.h:
//      the alternate screen, every mode away from its default, keypad, keyboard flags, cursor
//      style, scroll region, character sets), written as a terminal at its defaults needs it.
//      A mode whose turning on makes the terminal send something (in-band resize) is never
//      turned on.
//   2. Of the window, only what draws:
//      - text; the controls BS, HT, LF, VT, FF, CR, SO and SI (every other control goes, BEL
//        outside a string among them);
//      - escape sequences that move, save or restore the cursor, index, set tab stops, designate
//        or shift character sets, set the keypad, or set a line's width and height;
//      - CSIs that move the cursor, erase (in the display only below, above or all of it: never
//        the scrollback, which is the user's), insert, delete, scroll, repeat, set tab stops,
//        attributes, margins, modes (never one that answers when set: it is taken out of the
//        list), the cursor style, key modifiers and keyboard flags (a pop never beyond the
//        pushes the replay itself holds, its state included), and the rectangle operations;
//      - OSC 0, 1 and 2 (titles), 4 and 10 to 19 that only set colours (no field "?", over the
//        string's whole length), 104 and 110 to 119 (colour resets), 7 (the folder), 8 (links),
//        133 (prompt marks), and 1337 inline files;
//      - images that draw in place: sixel (DCS q), and the graphics protocol's APC G commands
//        but its query, each made quiet (q=2) so that the terminal answers none of them.
//      Everything else goes: every query and report, clipboards of any protocol, notifications,
//      downloads, focus and attention requests, window operations (CSI ... t), conformance and
//      8-bit switches, and DCS, APC, SOS and PM strings of any other kind. A full reset (ESC c)
//      becomes the resets of what the replay had set until then, attributes, and a cleared
//      screen: the terminal's own full reset also throws away the user's scrollback, title and
//      keyboard flags.
//   3. A sequence cut short or cancelled goes (it drew nothing). A control carried out inside
//      a sequence that goes stays when it is kept, and one inside a sequence that stays goes
//      when it is not. A sequence the window's start cuts goes whole, however long, and what it
//      set is in the state in front; the replay begins on a character boundary. A sequence the
//      window ends inside stays: its end is still to come, live.
// Live output is never filtered: a program that asks is waiting for the answer.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rude/term_modes.h"

namespace ovix {

// The replay of `window`, the output kept for viewers: `before` has read every byte of the
// output before the window, and so holds the state at its first byte and knows whether that
// byte lies inside a sequence. Replaying the replay itself (with nothing before it) gives it
// back unchanged.
std::string make_replay(const TermModeTracker& before, std::string_view window);

// The replay of kept.substr(replay_from) with kept.substr(0, replay_from) read before it.
std::string filter_replay(std::string_view kept, std::size_t replay_from = 0);

}  // namespace ovix
