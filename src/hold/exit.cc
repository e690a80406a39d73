#include "hold/exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/json_writer.h"

namespace ovix {
namespace {

// Writes every byte of `text` to `fd`. Returns 0 on success, else the errno of the failed write.
int write_all(int fd, std::string_view text) { return files::write_all(fd, text) ? 0 : errno; }

}  // namespace

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

void write_stdout(std::string_view text) {
  const int err = write_all(STDOUT_FILENO, text);
  if (err == 0) return;
  // The reader has gone (`ovix-hold list --json | head -1`): end quietly, as a shell expects.
  if (err == EPIPE) ::_exit(status_number(HolderExitCode::kBrokenPipe));
  fatal_error(std::string("cannot write to standard output: ") + std::strerror(err));
}

void write_stderr(std::string_view text) {
  // Nowhere is left to report this failure; the status alone tells it.
  if (write_all(STDERR_FILENO, text) != 0) ::_exit(kFatalStatus);
}

void die_with(std::string_view message, HolderExitCode status) {
  std::string line = "ovix-hold: ";
  line.append(message);
  line.push_back('\n');
  write_stderr(line);
  exit_with(status);
}

void print_json_exit(const nlohmann::json& value, HolderExitCode status) {
  std::optional<std::string> text = json::write(value, json::kHolder);
  if (!text) fatal_error("an answer holds text that is not valid UTF-8");
  text->push_back('\n');
  write_stdout(*text);
  exit_with(status);
}

void fatal_error(std::string_view message) {
  std::string line = "ovix-hold: fatal: ";
  line.append(message);
  line.push_back('\n');
  write_all(STDERR_FILENO, line);
  ::_exit(kFatalStatus);
}

void exit_with(HolderExitCode status) { std::exit(status_number(status)); }

}  // namespace ovix
