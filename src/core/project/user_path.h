// The command path of the user's login shell. A program started from the desktop does not inherit
// the PATH that the shell's start-up files build, so the workspace asks the login shell for it:
// it runs the probe, which prints the marker, the raw value of PATH and the marker again with no
// line end, finds the answer among whatever else the start-up files print, and merges it over its
// own PATH (the login shell's order first, then entries only the current path knows).
//
// `parse` and `merged` are pure; `ask` runs the shell through the library's process runner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::UserPath {

inline constexpr std::string_view marker = "__MOX_PATH__";
// 44 characters: print -rn -- __MOX_PATH__"$PATH"__MOX_PATH__
inline constexpr std::string_view probe = "print -rn -- __MOX_PATH__\"$PATH\"__MOX_PATH__";

// The text between the first two markers, trimmed of white space and line ends, when it holds an
// entry beginning with "/" (then whole and unchanged); else nothing.
std::optional<std::string> parse(std::string_view output);

// The entries of `login` then those of `current` (split at ":", empty ones dropped), each kept at
// its first occurrence, joined by ":".
std::string merged(std::string_view login, const std::optional<std::string>& current);

// Runs `shell` as a login shell ("-l -c" with the probe), with standard input from the null
// device, for at most `timeout` seconds, and parses what it printed; nothing when it could not
// run, timed out or printed no path.
std::optional<std::string> ask(std::string_view shell, double timeout = 5.0);

}  // namespace mox::UserPath
