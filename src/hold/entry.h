// The program's entry. The first argument decides the mode: a verb runs one short-lived client
// command, -h/--help and -V/--version print and stop, and any other argument that begins with
// "-" makes this process the holder of one session (run_holder).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hold/args.h"

namespace ovix {

// Twelve lines; -h/--help and a bare `ovix-hold` write it to standard error.
extern const std::string_view kUsageText;

// The program's entry; every path ends the process with a status.
[[noreturn]] void main_dispatch(int argc, char** argv);

// Dispatch on the collected arguments (main_dispatch after its start-up steps).
[[noreturn]] void dispatch_args(ArgList args);

// The client verb table: recover, dismiss, new, answer, events, models, say, set-mode,
// set-model, set-effort and interrupt. Never returns.
[[noreturn]] void cmd_dispatch(std::string_view verb, ArgList& args);

// The request that say, set-mode, set-model, set-effort or interrupt sends, and to which
// session. Incomplete arguments end the program with the verb's usage line (status 1).
struct OpRequest {
  std::string id;
  nlohmann::json request;
};
OpRequest op_request(std::string_view verb, ArgList& args);

}  // namespace ovix
