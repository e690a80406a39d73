// The environment a session's programs inherit. The holder shapes its own environment after it
// detaches, and every process it starts inherits it: the agent-tool variables of whoever started
// the holder are removed (a session is not part of that tool's run), and the terminal and session
// variables are set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovix {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// True for the names of inherited agent-tool variables: "CLAUDECODE", "CLAUDE_PID",
// "CLAUDE_EFFORT", and every name that begins with "CLAUDE_CODE_".
bool claude_env_filter(std::string_view name);

// The names in `env` that claude_env_filter selects, in the environment's order.
std::vector<std::string> claude_env_names(const EnvPairs& env);

// This process's environment as name and value pairs. Entries whose name is not valid UTF-8 are
// skipped; a value that is not is read with U+FFFD in place of its bad bytes.
EnvPairs process_environment();

void set_child_env(const std::string& name, const std::string& value);
// MOX_SESSION = the session id.
void set_session_env(const std::string& id);
// OVIX_MARK_DIR = the session's marks folder.
void set_mark_dir_env(const std::string& path);
void unset_mark_dir_env();

// The whole shaping for a session: agent-tool variables removed; TERM, COLORTERM, TERM_PROGRAM,
// TERM_PROGRAM_VERSION and MOX_SESSION set; OVIX_MARK_DIR set to the marks folder, or removed
// when there is none.
void prepare_session_env(const std::string& id, const std::optional<std::string>& marks_dir);

}  // namespace ovix
