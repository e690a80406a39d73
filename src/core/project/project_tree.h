// A project's files as the file tree shows them: the sorted children of one folder, a walk of the
// whole project into a flat list of relative file paths up to a limit, and new files of a chosen
// kind under names that do not collide.
//
// Paths are plain path texts (absolute as the front end gives them). The root is standardized
// lexically ("." and ".." segments removed, links not resolved), and relative paths are the
// child's path without the root's. Links are followed: a link to a folder is a folder, a broken
// link a file. ".git" and ".DS_Store" are never listed. Names that are not UTF-8 are kept as the
// bytes the system gives.
//
// The walk pops folders from an explicit stack, so the order is: a folder's own files in sorted
// order right after it is popped, its subfolders later, the subfolder that sorts last first.
// It enters every folder (told apart by device and inode) once, so links back up the tree end:
// a folder reached a second time through a link is not walked again. Folders do not count against
// the limit.
//
// These functions touch the file system on the caller's thread and block on it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/project/ignore_rules.h"

namespace mox::ProjectTree {

struct Entry {
  std::string name;      // as listed
  std::string url;       // the listed folder's path with the name appended
  bool isDir = false;    // links followed
  bool ignored = false;  // the rules match it

  bool operator==(const Entry&) const = default;
};

struct Kind {
  std::string_view kind;
  std::string_view label;  // the menu text
  std::string_view ext;
  std::string_view body;   // the initial content
};

// The kinds of file `create` makes, in menu order.
inline constexpr std::array<Kind, 5> kinds = {{
    {"md", "Markdown", "md", "# Untitled\n"},
    {"txt", "Text", "txt", ""},
    {"swift", "Swift", "swift", ""},
    {"json", "JSON", "json", "{}\n"},
    {"sh", "Shell", "sh", "#!/bin/sh\n"},
}};

// `path` with its "." and ".." segments and repeated "/" removed, without consulting the file
// system; a ".." above the root of an absolute path is dropped.
std::string standardized(std::string_view path);

// The children of `dir`: folders first, then files, each group by name ignoring case (ties in
// byte order of the names). Ignored entries are left out unless `showIgnored`. A folder that
// cannot be listed has none.
std::vector<Entry> children(std::string_view dir, std::string_view root, const IgnoreRules& rules,
                            bool showIgnored);

struct Walk {
  std::vector<std::string> files;  // relative to the root
  bool truncated = false;          // a file was met after `limit` were taken

  bool operator==(const Walk&) const = default;
};

// The project's files, at most `limit` of them (a limit of 0 or less is truncated at the first
// file met).
Walk walk(std::string_view root, const IgnoreRules& rules, bool showIgnored, std::int64_t limit);

// "untitled.<ext>" (or "untitled" when `ext` is empty) if free in `existing`, else
// "untitled 2.<ext>", "untitled 3.<ext>", ...
std::string untitled(std::string_view ext, const std::set<std::string, std::less<>>& existing);

// A name not in `existing`: `name` itself when free, else its stem, a space and 2, 3, ... and its
// extension ("notes.md" gives "notes 2.md", "Makefile" gives "Makefile 2"). The extension is the
// text after the last "."; a name whose only "." is its first character has none.
std::string freeName(std::string_view name, const std::set<std::string, std::less<>>& existing);

// Creates a new file of `kind` (an unknown kind makes a text file) in `dir` and returns its path.
// The name is `name`, or an untitled one of the kind's extension, moved to the next free number
// when taken, also when a file of that name appears while it is created: an existing file is
// never replaced. The content is `body`, or the kind's own. A shell file gets the mode 0755,
// others the default (0666 less the umask). A name that is empty, ".", ".." or holds "/" or a
// NUL is refused, as is a folder that does not take the file; nothing is left behind on failure.
ovix::Result<std::string> create(std::string_view dir, std::string_view kind,
                                 const std::optional<std::string>& name,
                                 const std::optional<std::string>& body);

}  // namespace mox::ProjectTree
