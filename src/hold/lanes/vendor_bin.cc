#include "hold/lanes/vendor_bin.h"

#include <sys/stat.h>

#include "base/piped_child.h"
#include "base/text_lines.h"

namespace ovix {
std::optional<std::string> last_absolute_line(std::string_view output) {
  const auto line = last_line_that(output, [](std::string_view l) { return l.front() == '/'; });
  if (!line) return std::nullopt;
  return std::string(*line);
}

std::optional<std::string> which_in_login_shell(const std::string& shell, const std::string& name,
                                                const std::vector<std::string>& flags) {
  std::vector<std::string> argv = {shell};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {"command -v \"$1\"", "sh", name});
  const std::optional<std::string> output = run_for_output(argv, kLookupDeadline);
  if (!output) return std::nullopt;
  return last_absolute_line(*output);
}

std::optional<std::string> resolve_vendor_bin(const std::string& shell, const std::string& name) {
  if (which_in_login_shell(shell, name, {"-l", "-c"})) return std::nullopt;
  std::optional<std::string> path = which_in_login_shell(shell, name, {"-l", "-i", "-c"});
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return path;
}

}  // namespace ovix
