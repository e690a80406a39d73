// `attach <id> [--read-only]`: joins a running terminal session from this terminal. The terminal
// goes into raw mode; typed bytes go to the holder as 'i' frames and its 'o' frames come back to
// the screen; the session's size follows the window; Ctrl-\ (0x1C) detaches. A read-only attach
// says so in a hello and only watches: its typed bytes are never sent, but Ctrl-\ still detaches.
//
// It refuses the session it runs inside (MOX_SESSION names it), and ends by itself, as when the
// holder goes away, once a status frame says that the session's program has exited; the session
// itself is left to the holder.
//
// Whatever ends the attach, the terminal gets its saved attributes back and then the reset
// sequence below, also when SIGTERM, SIGINT or SIGHUP arrives during the attach: the relay stops,
// the terminal is given back, and the verb's outcome carries the signal, which then ends the
// process as it would have (the shell sees the signal). The holder is never stopped by an attach.
#pragma once

#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "hold/args.h"
#include "hold/exit.h"
#include "rude/screen_modes.h"

namespace ovix {

inline constexpr std::string_view kUsageAttach = "attach <id> [--read-only]";

Outcome cmd_attach(const ParsedArgs& args);

// Ctrl-\, the key that detaches.
inline constexpr char kDetachByte = 0x1C;

// Undoes the modes a program may have left switched on, each of which the terminal would keep
// for whatever runs in it next: synchronized output (the screen held back), application cursor
// keys and keypad (the number pad types digits again), a hidden cursor, mouse reporting (clicks,
// drags, all motion) in every encoding, focus reporting (the shell would get ESC [ I and ESC [ O
// on every window switch), bracketed paste, key modifiers back to the terminal's default,
// autowrap on, reverse video and insert mode off, left and right margins off, the terminal's
// default cursor style, the ASCII set in G0 shifted in (not the line-drawing set), and character
// attributes. None of them moves the cursor; the character set and attributes come after the
// cursor (saved with them) is back.
inline constexpr std::string_view kResetTerminalModes =
    "\x1b[?2026l\x1b[?1l\x1b>\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?1005l"
    "\x1b[?1015l\x1b[?1016l\x1b[?1004l\x1b[?2004l\x1b[>4m\x1b[?7h\x1b[?5l\x1b[4l\x1b[?69l"
    "\x1b[0 q\x1b(B\x0f\x1b[0m";

// Gives the whole screen back to scrolling. Setting the region homes the cursor, so the cursor
// is saved around it: later output, and the closing line, go on from where the session left it.
inline constexpr std::string_view kResetScrollRegion = "\x1b" "7\x1b[r\x1b" "8";

// Puts the cursor on the last row, where whatever comes next starts below every earlier line.
inline constexpr std::string_view kCursorToLastRow = "\x1b[9999H";

// What gives the terminal back after an attach whose relayed output left it in `left`:
// - the keyboard flags the output pushed and did not pop are popped, that many and no more;
//   while the terminal is still in the alternate screen, where a full-screen program pushed them
//   (a terminal that keeps a stack per screen has them there);
// - the alternate screen is left by the mode that entered it, and only then; the terminal is told
//   nothing about it otherwise, since leaving 1049 restores whatever cursor it saved last, perhaps
//   for a program that ended long before the attach;
// - the scroll region is reset, the cursor kept where it is: after leaving 1049 that is where it
//   was when the program entered the alternate screen, below the output of the screen now back.
//   47 and 1047 keep no cursor, and the one the program left in the alternate screen means
//   nothing on the screen now back, so the cursor goes to the last row;
// - origin mode, when it is on, goes off; that homes the cursor, which then goes to the last row;
// - then kResetTerminalModes, its attribute reset last, after the cursor (and the attributes
//   saved with it) came back.
// The closing line that follows starts with "\r\n", so it begins a fresh line below.
std::string terminal_reset(const ScreenModes& left);

// The end texts of an attach, shown as "[<text> <id>]".
inline constexpr std::string_view kEndSessionEnded = "session ended:";
inline constexpr std::string_view kEndDetached = "detached from";
inline constexpr std::string_view kEndStdinClosed = "stdin closed; detached from";
inline constexpr std::string_view kEndPollFailed = "poll failed on";

// Whether a 'j' frame's JSON is a status frame (no `op`) of a session whose program has exited.
bool is_exited_status(const nlohmann::json& frame);

// One read of typed bytes: what goes to the holder (the bytes before the first Ctrl-\, all of
// them when there is none) and whether the user detached. Bytes after a Ctrl-\ are dropped.
struct TypedInput {
  std::string_view send;
  bool detach = false;
};
TypedInput split_at_detach(std::string_view typed);

struct RelayEnd {
  HolderExitCode status;
  std::string_view text;  // one of the end texts; empty when a signal ended the relay
  int signal = 0;         // SIGTERM, SIGINT or SIGHUP when one ended the relay
  // The modes the output written to the terminal left it in.
  ScreenModes modes = {};
};

// The descriptors the relay uses; the verb's standard streams.
struct TerminalFds {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  int err = STDERR_FILENO;
};

// Relays between the terminal and the holder's connection `socket` until the session ends, the
// user detaches, input closes or a fatal signal arrives. Refusals from the holder are shown on
// `err` and the relay goes on. A window change noticed by the SIGWINCH handler is sent (focus,
// then size) unless read-only. The output written to `out` is followed for the modes it leaves
// set (screen_modes.h), which the end reports.
//
// A status saying that the session's program has exited ends the relay, as the session's end
// does; when it is the first frame of the connection and the holder kept output (its
// `last_output_at`), the 'o' frame of that output, which the holder sends right after it, is
// drawn first: the last thing a program that ended printed is what its user comes to see.
RelayEnd attach_relay(int socket, bool read_only, const TerminalFds& fds = {});

// Sends {"op":"resize","cols":..,"rows":..} with the window size of `tty`, when it can be read
// and has columns; write failures are ignored.
void send_resize(int socket, int tty = STDIN_FILENO);

// Writes terminal_reset(left) to `out`, stopping at the first failed write.
void reset_terminal_modes(const ScreenModes& left, int out = STDOUT_FILENO);

}  // namespace ovix
