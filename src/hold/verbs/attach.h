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
#include "rude/term_modes.h"

namespace ovix {

inline constexpr std::string_view kUsageAttach = "attach <id> [--read-only]";

Outcome cmd_attach(const ParsedArgs& args);

// Ctrl-\, the key that detaches.
inline constexpr char kDetachByte = 0x1C;

// What every attach ends with, whatever the output did: the cursor shown, mouse reporting off
// (clicks, drags, all motion, extended coordinates), bracketed paste off, and the attributes
// reset, last, after the cursor (saved with them) is back. Everything else is set back only
// where the output set it away from its default (terminal_reset).
inline constexpr std::string_view kResetTerminalModes =
    "\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[0m";

// What gives the terminal back after an attach whose relayed output left it in `left`, with a
// sequence perhaps still open when `open` (TermModeTracker::left_open):
// - CAN and then ST first, which end a string the output left open (a sixel image cut short, a
//   binary file printed): whatever comes after would otherwise be taken as the string's
//   content, and the reset and the closing line would never show. CAN ends it in terminals that
//   read the VT500 way, ST in those that take CAN as data (a multiplexer does);
// - then every mode, keypad, key modifier, cursor style, character set and colour the output
//   (its replayed state included) set away from its default, back to it, and nothing the output
//   never touched (modes_resetting: keyboard pops, the alternate screen left by the mode that
//   entered it and only then, the scroll region with the cursor kept, origin mode);
// - then kResetTerminalModes.
// The closing line that follows starts with "\r\n", so it begins a fresh line below.
std::string terminal_reset(const TermModes& left, bool open = false);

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
  // The modes the output written to the terminal left it in, and whether it may have left a
  // sequence open.
  TermModes modes = {};
  bool open = false;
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
// set (term_modes.h), which the end reports.
//
// A status saying that the session's program has exited ends the relay, as the session's end
// does; when it is the first frame of the connection and the holder kept output (its
// `last_output_at`), the 'o' frame of that output, which the holder sends right after it, is
// drawn first: the last thing a program that ended printed is what its user comes to see.
RelayEnd attach_relay(int socket, bool read_only, const TerminalFds& fds = {});

// Sends {"op":"resize","cols":..,"rows":..} with the window size of `tty`, when it can be read
// and has columns; write failures are ignored.
void send_resize(int socket, int tty = STDIN_FILENO);

// Writes terminal_reset(left, open) to `out`, stopping at the first failed write.
void reset_terminal_modes(const TermModes& left, bool open, int out = STDOUT_FILENO);

}  // namespace ovix
