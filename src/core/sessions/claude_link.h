// The `claude` agent tool as the workspace starts it: through a hard link, kept in the
// workspace's own folder of executables, to the file that the user's installed symbolic link
// "~/.local/bin/claude" resolves to. An agent the workspace started keeps running the file it
// started with even when the tool updates itself and re-points its symbolic link; the workspace
// moves its own link to the new file with refresh(), and command() points a command line at it.
//
// refresh() never leaves a moment without a link: the new link is made under a temporary name
// beside the old one and renamed over it in one step (base/whole_file.h), so a reader of the link
// sees the old file or the new one. Two paths name the same file when their device and inode
// numbers are equal.
//
// Any thread, any process: every refresh makes its temporary link under a name of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mox::ClaudeLink {

// "<home>/Library/Application Support/Mox/bin": the workspace's folder of executables, where
// the link lives. Computed once, on first use, from the home folder of the user running the
// process.
const std::string& dir();

// "<home>/.local/bin/claude": the user's symbolic link to the installed tool. Computed once.
const std::string& installed();

// Brings the hard link `link` (a path in dir(), normally) up to date with the file `installed`
// resolves to (every symbolic link followed):
//   - nothing there to resolve, or its identity unreadable: nothing, and nothing is touched;
//   - `link` already names that file: `link`, and nothing is touched;
//   - otherwise the folder of `link` is made when missing (mode 0700 at every missing level)
//     and must be a real folder of this user that no one else may write to; a hard link is made
//     under a temporary name of its own beside `link` and renamed over it.
// `link` when it names the installed file at the end; nothing when any step failed, in which
// case the old link, if any, is left as it was. A hard link cannot cross file systems, so a link
// on another one than the tool always fails.
std::optional<std::string> refresh(const std::string& installed, const std::string& link);

// The command line to run: when its first word is exactly "claude" and `link` gives a path,
// that path followed by the other words; otherwise the command line unchanged. `link` is called
// only for a command line that starts with "claude".
using LinkPath = std::function<std::optional<std::string>()>;
std::vector<std::string> command(const std::vector<std::string>& commandLine, const LinkPath& link);

}  // namespace mox::ClaudeLink
