/*
 * Builds the Outcomes that the modes return and, at the very end, writes one out. The builders
 * only fill in a status and texts; finish does the writing, standard output before standard error.
 * When the first write fails, quiet_broken_pipe_hook chooses the status in place of the outcome's
 * own, and the outcome's error text is not written.
 */
#include "hold/exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include "base/files.h"
#include "base/json_writer.h"

namespace ovix {

Outcome ok_outcome(std::string out, std::string err) {
  return {status_number(HolderExitCode::kOk), std::move(out), std::move(err)};
}

Outcome die_with(std::string_view message, int status) {
std::string line = "ovix-hold: ";
line.append(message);
line.push_back('\n');
return {status, {}, std::move(line)};
}

Outcome die_with(std::string_view message, HolderExitCode status) {
return die_with(message, status_number(status));
}

Outcome usage_line(std::string_view usage) {
  return die_with("usage: ovix-hold " + std::string(usage), HolderExitCode::kUsage);
}

Outcome print_json_exit(const nlohmann::json& value, HolderExitCode status) {
      // The text is made in full before anything is returned, so a value that cannot be written
      // leaves standard output empty.
      std::optional<std::string> text = json::write(value, json::kHolder);
      if (!text) {
        return {kFatalStatus, {}, "ovix-hold: fatal: an answer holds text that is not valid UTF-8\n"};
      }
      text->push_back('\n');
      return {status_number(status), std::move(*text), {}};
    }

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

int quiet_broken_pipe_hook(int error) {
  // The reader has gone (`ovix-hold list --json | head -1`): end quietly, as a shell expects.
  if (error == EPIPE) return status_number(HolderExitCode::kBrokenPipe);
  const std::string line =
      std::string("ovix-hold: fatal: cannot write to standard output: ") + std::strerror(error) + "\n";
  // The result is ignored: the status is already the fatal one, whether or not the message gets
  // out.
  files::write_all(STDERR_FILENO, line);
  return kFatalStatus;
}

int finish(const Outcome& outcome) {
  // errno must be read straight after the failed write: a call in between could change it, and
  // EPIPE alone separates status 141 from 70.
  if (!files::write_all(STDOUT_FILENO, outcome.out)) return quiet_broken_pipe_hook(errno);
  // Nowhere is left to report a failure here; the status alone tells it.
  if (!files::write_all(STDERR_FILENO, outcome.err)) return kFatalStatus;
  return outcome.status;
}

}  // namespace ovix
