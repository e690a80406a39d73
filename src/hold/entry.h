// The program's entry. The first argument decides the mode: a verb runs one short-lived client
// command (verb_table.h), -h/--help/help and -V/--version print and stop, and any other argument
// that begins with "-" makes this process the holder of one session (read_holder_flags, then
// run_holder). Every mode
// returns its Outcome; main prints it and ends the process.
#pragma once

#include <string_view>

#include "hold/args.h"
#include "hold/exit.h"

namespace ovix {

// Twelve lines: -h, --help and help write it to standard output (status 0), and so does the
// holder form asked for help among its flags; a bare `ovix-hold` writes it to standard error
// (status 1).
extern const std::string_view kUsageText;

// Ignores SIGPIPE, collects the arguments (refusing one that is not valid UTF-8) and dispatches.
Outcome main_dispatch(int argc, char** argv);

// Dispatch on the collected arguments.
Outcome dispatch_args(ArgList args);

}  // namespace ovix
