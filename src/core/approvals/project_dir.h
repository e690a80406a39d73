// A project's folder, for running its actions: found under the roots that the worktree tool
// has registered in `~/.qiv/registry.roots` (one folder a line; blank lines and lines beginning
// with "#" are skipped; spaces and tabs around a line do not count; "~" and "~/..." stand for
// the home folder). The project's folder under a root is root + "/" + project, and it counts
// when it holds an entry named `.qiv` (a file or a folder); the first root in file order wins.
//
// A project name is made of ASCII letters, digits, "-", "_" and "." only, is not empty, and holds
// no ".." and is not "." itself, so no name climbs out of a root or names the root. A root that
// is not an absolute path after the tilde is expanded is skipped: it would be read from whatever
// folder the caller happens to run in.
//
// Reads files; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::ActCommand {

// home + "/.qiv/registry.roots".
std::string rootsPath(std::string_view home);

// The project's folder, as composed (root + "/" + project), or nothing: a bad name, a roots
// file that cannot be read as UTF-8, or no root that holds the project.
std::optional<std::string> projectDir(std::string_view project);
std::optional<std::string> projectDir(std::string_view project, std::string_view home);

}  // namespace mox::ActCommand
