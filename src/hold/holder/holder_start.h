// Holder start-up: from the holder-mode flags to a running session and its loop. run_holder
// makes the sessions folder and the marks folder, detaches, shapes the environment, binds the
// session socket, waits briefly for a first viewer so that the program starts at the size of the
// terminal that will show it, starts the program in a pseudo-terminal, writes the first record
// and runs the loop until the holder shuts down. For --agent it starts an agent lane instead: the
// event log (codex, grok and sorl), no marks folder and no first-viewer wait, the lane with its
// options and the tool's session to resume, and the tool itself for claude and codex (grok and
// sorl start one per turn). A resume id the lane refuses ends start-up with
// "vendor_no_resume: <reason>" and status 6; a tool that cannot be started with
// "agent lane: <reason>" and status 1.
//
// Each step returns its failure as a value. A step that fails undoes what the earlier steps made
// (the folders they created, the socket), so a refused start-up leaves the sessions folder as it
// was and a later start under the same id works. The failure comes back as the Outcome that the
// program prints: one "ovix-hold: <message>" line and its status.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.h"
#include "hold/exit.h"
#include "hold/holder/holder_flags.h"

namespace ovix {

// Holder mode, on flags read_holder_flags took (and not asked for help): starts the session and
// runs its loop. Returns when the holder has shut down (status 0), or at once with the failure
// of a start-up step.
Outcome run_holder(HolderFlags flags);

// The marks folder's path made absolute against `cwd`: "." parts and repeated "/" removed, ".."
// kept.
std::string absolute_path(std::string_view path, std::string_view cwd);

// Whether a holder runs now on the session whose socket is at `socket_path`: the socket accepts a
// connection. A record whose holder process is alive beside a missing or refusing socket names
// a process that was given a dead holder's pid, and holds nothing. Nothing is created or removed.
bool session_already_held(const std::string& socket_path);

}  // namespace ovix
