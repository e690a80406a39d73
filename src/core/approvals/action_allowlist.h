// The operator's action allowlist, `~/.config/mox/actions.toml`: the only commands an agent can
// ever propose. It is read by its own small grammar, not by the TOML reader, because it needs
// one table form only:
//
//   # a comment runs from the first "#" outside double quotes to the end of the line
//   [[action]]                       opens a table (exactly this text)
//   project = "web"                  key = value, split at the first "="
//   name = "deploy"
//   run = ["sh", "-c", "echo hi"]    an array on one line; no element may hold a comma
//
// A string is two double quotes with neither a double quote nor a backslash between them (there
// is no escape). Other keys are ignored; a key given twice keeps its last value. A table is
// checked when it closes (at the next header or the end): project and name must be identifiers
// of 1 to 64 characters, run a non-empty list of non-empty strings, and the pair (project, name)
// new. Every defect is a problem line "line <n>: ..." and the rest of the file is still read: a
// bad table is dropped whole, a bad key line loses only that key. Carriage returns are not line
// ends here.
//
// parse() is pure; load() reads one file. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/approvals/action_entry.h"

namespace mox::ActionAllowlist {

struct Read {
  std::vector<ActionEntry> entries;   // in file order
  std::vector<std::string> problems;  // in the order found, each naming its line
  bool operator==(const Read&) const = default;
};

// home + "/.config/mox/actions.toml"; defaultPath() uses this user's home folder.
std::string defaultPath(std::string_view home);
std::string defaultPath();

// The allowlist in the file at `path`. A missing file, or one that cannot be read as UTF-8, is an
// empty allowlist without problems.
Read load(const std::string& path);

// The allowlist in a file's text.
Read parse(std::string_view text);

// The three grammar steps: the line without its comment; the text of a string value, or
// nothing; the strings of an array value, or nothing.
std::string_view stripComment(std::string_view line);
std::optional<std::string> quoted(std::string_view value);
std::optional<std::vector<std::string>> array(std::string_view value);

}  // namespace mox::ActionAllowlist
