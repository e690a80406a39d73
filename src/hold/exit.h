// How ovix-hold ends and what it prints. Every mode of the program (the client verbs, the holder)
// returns its Outcome to the entry: the status, what goes to standard output and what goes to
// standard error. Only main prints it and ends the process, once; die_with and print_json_exit
// are named for that end, which `return die_with(...)` reaches through main:
//   - an error is one line "ovix-hold: <message>" on standard error (die_with);
//   - a verb that answers in JSON prints one compact line on standard output (print_json_exit);
//   - when the reader of standard output has gone (EPIPE) the status is 141 and nothing more is
//     printed, the way a program killed by SIGPIPE looks to a shell, but without the signal:
//     SIGPIPE is ignored from the start (ignore_sigpipe) so that sockets and pipes report
//     failures as errors (quiet_broken_pipe_hook).
// Any other failure to print is a fatal internal error: kFatalStatus, a status none of the modes
// gives a meaning to.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovix {

enum class HolderExitCode : int {
  kOk = 0,
  kUsage = 1,            // also the general failure of holder start-up and of most verbs
  kNoSuchSession = 2,    // also a missing or bad --id and a bad --agent at holder start-up
  kRefused = 3,
  kNoAnswer = 4,         // the holder did not answer
  kNothingNew = 5,       // nothing new before --wait ended
  kVendorNoResume = 6,   // the vendor cannot resume
  kBrokenPipe = 141,     // standard output's reader has gone; no message
};

// Status of internal failures that are not part of the program's interface (a print to standard
// error that fails, an answer that cannot be written as JSON). Outside 0..6 and 141 on purpose.
inline constexpr int kFatalStatus = 70;

constexpr int status_number(HolderExitCode code) { return static_cast<int>(code); }

// What a mode of the program ends with.
struct Outcome {
  int status = 0;
  std::string out;  // for standard output, written first
  std::string err;  // for standard error
  // A signal that ended the mode (an attach ended by SIGTERM): after printing, main lets it end
  // the process as it would have, so the shell sees the signal. 0 for none.
  int end_signal = 0;

  bool operator==(const Outcome&) const = default;
};

// Success with `out` on standard output (and `err` on standard error).
Outcome ok_outcome(std::string out = {}, std::string err = {});

// "ovix-hold: <message>" and a line feed on standard error, with `status`.
Outcome die_with(std::string_view message, HolderExitCode status);
Outcome die_with(std::string_view message, int status);

// "ovix-hold: usage: ovix-hold <usage>", status 1.
Outcome usage_line(std::string_view usage);

// `value` as one compact line of JSON (sorted keys, "/" not escaped) and a line feed on standard
// output, with `status`. A value that has no JSON text (a string that is not UTF-8) gives the
// fatal status and a message instead of a partial answer.
Outcome print_json_exit(const nlohmann::json& value, HolderExitCode status);

// Ignores SIGPIPE for the whole process: a write to a closed pipe or socket then fails with
// EPIPE instead of killing the process.
void ignore_sigpipe();

// What a failed print to standard output ends the process with, given its errno: a broken pipe
// ends it quietly with 141; anything else is reported on standard error as fatal (kFatalStatus).
int quiet_broken_pipe_hook(int error);

// Prints the outcome (standard output first, then standard error) and returns the status the
// process must end with: the outcome's, 141 when standard output's reader has gone, or
// kFatalStatus when printing failed otherwise. Called by main alone.
int finish(const Outcome& outcome);

}  // namespace ovix
