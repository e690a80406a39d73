/*
 * Shapes the environment by changing the process's own, so children started later inherit it. The
 * preparation reads the current environment into pairs, picks the agent-tool names out of them and
 * unsets those, then sets the terminal and session variables, overwriting inherited values.
 */
#include "hold/holder/session_env.h"

#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "hold/version.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace ovix {

bool claude_env_filter(std::string_view name) {
  return name == "CLAUDECODE" || name == "CLAUDE_PID" || name == "CLAUDE_EFFORT" ||
         name.starts_with("CLAUDE_CODE_");
}

std::vector<std::string> claude_env_names(const EnvPairs& env) {
  std::vector<std::string> names;
  for (const auto& [name, value] : env) {
    if (claude_env_filter(name)) names.push_back(name);
  }
  return names;
}

EnvPairs process_environment() {
  EnvPairs pairs;
  // environ itself may be null, as after clearenv on glibc; otherwise a null pointer ends the
  // array.
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first '=', so "A=b=c" gives the name A and the value b=c.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, eq);
    const std::string_view value = text.substr(eq + 1);
    // A name that is not text cannot be one of ours to remove; a value that is not text must not
    // keep its variable from being found, so it is read lossily.
    if (!utf8::is_valid(name)) continue;
    pairs.emplace_back(std::string(name), utf8::lossy(value));
  }
  return pairs;
}

void set_child_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void set_session_env(const std::string& id) { set_child_env("MOX_SESSION", id); }

void set_mark_dir_env(const std::string& path) { set_child_env("OVIX_MARK_DIR", path); }

void unset_mark_dir_env() { ::unsetenv("OVIX_MARK_DIR"); }

void prepare_session_env(const std::string& id, const std::optional<std::string>& marks_dir) {
  // The names are copied out before the first unsetenv, because removing an entry changes the
  // array that process_environment walks.
  for (const std::string& name : claude_env_names(process_environment())) ::unsetenv(name.c_str());
  set_child_env("TERM", "xterm-256color");
  set_child_env("COLORTERM", "truecolor");
  set_child_env("TERM_PROGRAM", "ovix");
  set_child_env("TERM_PROGRAM_VERSION", std::string(kVersion));
  set_session_env(id);
  if (marks_dir) {
    set_mark_dir_env(*marks_dir);
  } else {
    // Without this, a folder inherited from the starting process would reach the children.
    unset_mark_dir_env();
  }
}

}  // namespace ovix
