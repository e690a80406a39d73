// The terminal queries in a session's kept output. A program asks its terminal things by
// printing escape sequences (where the cursor is, what the terminal is, which colours it draws
// with, what the clipboard holds), and the terminal answers by typing the answer into the
// program's input. Output that a viewer is sent again later, when it connects, must not ask
// again: the answers would arrive as keys typed into whatever runs in the session by then (a
// shell prints "2R: command not found"; a clipboard query would type the user's clipboard into a
// session others may drive). Live output is never filtered: the program that asks is waiting
// for the answer.
//
// The queries removed, each whole, from its ESC through its final byte or terminator:
//   CSI 5n, CSI 6n, CSI ?6n                    device status, cursor position
//   CSI c, CSI 0c, CSI >c, CSI >0c, CSI =c, CSI =0c, ESC Z   device attributes
//   CSI Ps $p, CSI ? Ps $p                     mode queries
//   CSI >q, CSI >0q                            the terminal's name and version
//   CSI 11t, 13t, 14t, 15t, 16t, 18t, 19t, 20t, 21t   window reports (22t and 23t, the title
//                                              stack, stay)
//   OSC 4 and OSC 10 to 19 with a colour "?"   colour queries
//   OSC 52 whose data is "?"                   clipboard query
//   DCS $q ... ST, DCS +q ... ST               setting and capability queries
// A CSI is told by its first parameter, as terminals read it ("CSI 6;1n" asks, "CSI 06n" asks).
// OSC and DCS strings end at BEL or ESC \; the OSC number is read as the holder's escape reader
// reads it.
//
// The sequences are read as a terminal reads them, 7-bit forms only: any ESC begins a new
// sequence (ending a string or cutting short a sequence still open), CAN and SUB abandon one, C0
// controls inside an escape or a CSI are carried out by the terminal and so are kept when the
// query around them goes, DEL and bytes from 0x80 inside a sequence are ignored. A sequence cut
// short by a query's ESC goes with the query: left alone, it would join what follows the query
// into a sequence the output never held (ESC [ 6, a cut OSC 11;, then "n" or "?" BEL after the
// query). A sequence that the bytes end inside is kept: its end is still to come, live.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovix {

// `kept` without its terminal queries, from `replay_from` on: the replay is
// kept.substr(replay_from), and the bytes before it are context, read only to know whether the
// replay begins inside a sequence. A query that the replay's start cuts is dropped whole; any
// other sequence it cuts stays byte for byte. Every byte that is not part of a query is kept, in
// order; the result is never longer than the replay and holds no query.
std::string strip_terminal_queries(std::string_view kept, std::size_t replay_from = 0);

}  // namespace ovix
