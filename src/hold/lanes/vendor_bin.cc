/*
 * Asks the user's shell where a program is, first as a login shell and then, only if that finds
 * nothing, as an interactive one too. A lookup can therefore take up to twice kLookupDeadline, and
 * callers wait for it.
 */
#include "hold/lanes/vendor_bin.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/spawn.h"
#include "base/text_lines.h"

namespace ovix {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> last_absolute_line(std::string_view output) {
  const auto line = last_line_that(output, [](std::string_view l) { return l.front() == '/'; });
  if (!line) return std::nullopt;
  return std::string(*line);
}

std::optional<std::string> which_in_login_shell(const std::string& shell, const std::string& name,
                                                const std::vector<std::string>& flags) {
  std::vector<std::string> argv = {shell};
  argv.insert(argv.end(), flags.begin(), flags.end());
  // The name travels as an argument, not as script text, so the shell does not interpret its
  // characters: "sh" becomes $0 and the name $1. The flags must end with "-c" for this to work.
  argv.insert(argv.end(), {"command -v \"$1\"", "sh", name});
  const std::optional<std::string> output = run_for_output(argv, kLookupDeadline);
  if (!output) return std::nullopt;
  return last_absolute_line(*output);
}

std::optional<std::string> resolve_vendor_bin(const std::string& shell, const std::string& name) {
  if (which_in_login_shell(shell, name, {"-l", "-c"})) return std::nullopt;
  std::optional<std::string> path = which_in_login_shell(shell, name, {"-l", "-i", "-c"});
  if (!path || !is_regular_file(*path)) return std::nullopt;
  return path;
}

bool tool_can_be_found(const std::string& shell, const std::string& name,
                       const std::optional<std::string>& named, const std::string& cwd) {
  if (!named || named->find('/') == std::string::npos) {
    const std::string& program = named ? *named : name;
    if (which_in_login_shell(shell, program, {"-l", "-c"})) return true;
    const std::optional<std::string> path = which_in_login_shell(shell, program, {"-l", "-i", "-c"});
    return path && is_regular_file(*path);
  }
  // With cwd "/w", "bin/x" is tested as "/w/bin/x".
  const std::string path = named->starts_with('/') ? *named : cwd + "/" + *named;
  return is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ovix
