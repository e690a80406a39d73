// How ovix-hold ends and how it prints. Every mode of the program (holder, client verbs) ends
// through these few functions, so the exit statuses and the one-line error form are the same
// everywhere:
//   - die_with: "ovix-hold: <message>" on standard error, then the status;
//   - print_json_exit: one compact JSON line on standard output, then the status;
//   - write_stdout: the only way anything reaches standard output. When the reader of standard
//     output has gone (EPIPE) the process ends at once with status 141 and no message, the way a
//     program killed by SIGPIPE looks to a shell, but without the signal: SIGPIPE is ignored from
//     the start (ignore_sigpipe) so that sockets and pipes report failures as errors.
// Any other failure to print is a fatal internal error: a message on standard error (when it
// can still be written) and kFatalStatus, a status none of the modes gives a meaning to.
#pragma once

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

// Ignores SIGPIPE for the whole process: a write to a closed pipe or socket then fails with
// EPIPE, which write_stdout and the socket code handle, instead of killing the process.
void ignore_sigpipe();

// Writes all of `text` to standard output. A reader that has gone ends the process with status
// 141 and no message; any other failure is fatal (kFatalStatus).
void write_stdout(std::string_view text);

// Writes all of `text` to standard error. A failure is fatal: the process ends with kFatalStatus.
void write_stderr(std::string_view text);

// "ovix-hold: <message>" and a line feed on standard error, then exits with `status`.
[[noreturn]] void die_with(std::string_view message, HolderExitCode status);

// `value` as one compact line of JSON (sorted keys, "/" not escaped) and a line feed on standard
// output, then exits with `status`.
[[noreturn]] void print_json_exit(const nlohmann::json& value, HolderExitCode status);

// Reports an internal failure on standard error and exits with kFatalStatus.
[[noreturn]] void fatal_error(std::string_view message);

// Ends the process with `status`. Nothing the program prints is buffered (write_stdout and
// write_stderr write at once), so there is nothing left to flush.
[[noreturn]] void exit_with(HolderExitCode status);

}  // namespace ovix
