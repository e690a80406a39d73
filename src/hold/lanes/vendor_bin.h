// Where an agent tool's program is found. A tool is first named by its OVIX_<TOOL>_BIN variable
// (vendor_argv.h); without it, the user's login shell is asked, because the holder and its verbs
// may run with a PATH that lacks the folders the user's shell adds. When the login shell finds the
// tool by itself, the bare name is used (the tool is started through that same shell); only a
// tool that an interactive shell alone finds (its rc file adds the folder) is named by its path.
//
// Each lookup starts a shell; a shell that does not finish within kLookupDeadline is killed and
// counts as finding nothing, so a broken rc file cannot hold a caller for long.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix {

inline constexpr std::chrono::seconds kLookupDeadline{10};

// The last line of `output` that, trimmed of white space (a carriage return before its line feed
// included), is non-empty and begins with "/"; nothing when no line does.
std::optional<std::string> last_absolute_line(std::string_view output);

// The absolute path under which `shell`, started with `flags` ("-l", "-c" or "-l", "-i", "-c"),
// finds the program `name` (`command -v`); nothing when the shell cannot be started or names no
// absolute path.
std::optional<std::string> which_in_login_shell(const std::string& shell, const std::string& name,
                                                const std::vector<std::string>& flags);

// Nothing when a login shell finds `name` by itself (the caller starts it by its bare name) or
// when no shell finds it; the path an interactive login shell finds when only that one does and
// the path names a regular file.
std::optional<std::string> resolve_vendor_bin(const std::string& shell, const std::string& name);

// Whether the program a lane of the tool `name` would start can be found, looked for as the lane
// looks for it: `named` (the value of OVIX_<TOOL>_BIN) when given, an executable file when it is
// a path (relative ones taken from `cwd`, where the tool starts), else a program a login shell
// finds; without it, `name` as resolve_vendor_bin looks for it.
bool tool_can_be_found(const std::string& shell, const std::string& name,
                       const std::optional<std::string>& named, const std::string& cwd);

}  // namespace ovix
