// What a viewer that connects is sent of a session's kept output: the output as the session
// printed it, without the sequences whose only effect would be to make the viewer's terminal
// answer, or act outside its screen, once more. A terminal types its answers into the session's
// input, where whatever runs by then reads them as keys (a shell prints "2R: command not found");
// a clipboard write replayed copies the session's old text over what the user copied since; a
// notification replayed pops up again on every attach. All of them happened once, when the
// program sent them, to the terminals that showed it then. Live output is never filtered: a
// program that asks is waiting for the answer.
//
// Left out, judged by kind rather than by a list of names, so that queries terminals learn later
// go too:
//   - ENQ (0x05), and ESC Z (the old device attributes request);
//   - a CSI with final "n" and no ">" marker (every device status report), final "c" (device
//     attributes), final "x" without intermediates (terminal parameters), final "q" with the ">"
//     marker (the terminal's name and version), final "u" with the "?" marker (keyboard flags),
//     intermediate "$" with final "p", "w" or "u" (mode, presentation and tab-stop reports),
//     intermediate "*" with final "y" (checksum report), the "?" marker with final "m" (key
//     modifier options) or "S" (graphics attributes), and the window reports CSI 11, 13, 14, 15,
//     16, 18, 19, 20 and 21 t (22 t and 23 t, the title stack, stay);
//   - DCS $ q and DCS + q (setting and capability queries);
//   - APC G whose keys hold a=q (the graphics query);
//   - OSC 4, 5, 10 to 19 with "?" for a colour, OSC 50 asking "?" (the font), OSC 1337 whose data
//     begins with "Report";
//   - every OSC 52 (clipboard write or read) and OSC 9, 99 and 777 (desktop notifications).
// Everything else (colours, cursor moves, titles, hyperlinks, mode sets, images) passes byte for
// byte. A CSI or DCS that a terminal ignores (term_tokens.h) asks nothing and passes. Strings
// are judged as a terminal reads them: controls inside them are passed over ("11;\r?" asks).
//
// Around what goes: a control that the terminal carries out inside a sequence that goes stays
// (an ENQ goes wherever it is). A sequence cut short by the next one's ESC goes with it when the
// next one goes, so the two halves never join into a sequence the output never held. A
// sequence the bytes end inside is kept: its end is still to come, live.
//
// Where the replay begins inside a sequence, all of that sequence goes, whatever it is: the
// viewer's terminal would read its rest as text, where a control that was data inside a string
// (an ENQ) would be carried out, and the rest of a title or a colour would show as letters.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rude/term_tokens.h"

namespace ovix {

// Whether the replay leaves this token out.
bool replay_drops(const TermToken& token);

// `kept` without what the replay leaves out, from `replay_from` on: the replay is
// kept.substr(replay_from), and the bytes before it are context, read only to know whether the
// replay begins inside a sequence, which then goes whole. Every other byte that is not left out
// is kept, in order; the result is never longer than the replay, and filtering it again
// changes nothing.
std::string filter_replay(std::string_view kept, std::size_t replay_from = 0);

}  // namespace ovix
