// SlashCatalog: the slash commands offered when the user types "/" in the compose box. Two
// sources: the agent tool's built-in commands, found in its own program text (handed in by the
// caller) as records of the form  name:"...",description:"...",...  and Markdown command files,
// with an optional front matter block between two lines of "---". `match` then picks the commands
// that fit what the user has typed, in a fixed order of relevance.
//
// The built-in scan finds every record matching
//   name:"([a-z][a-z0-9:-]{1,30})",([^}\n]{0,400})
// left to right without overlaps (what the 400 characters of a record's rest cover is not searched
// again), skips records flagged isHidden:!0 or without a non-empty description, and keeps, for
// each name, the richest record. It is a byte scan of linear time (no regular expression), so a
// program text of tens of megabytes is scanned in a few milliseconds. Texts are UTF-8; an
// ill-formed byte counts as one character and comes out as U+FFFD in the values read.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct SlashCommand {
  std::string name;                         // without the leading "/"
  std::string description;                  // one line; never empty for a built-in command
  std::optional<std::string> argumentHint;  // present (maybe empty) only when the source names one
  std::vector<std::string> aliases;         // built-in commands only
  bool picker = false;                      // draws its own screen in the agent tool
  std::string source;                       // "claude" for built-in commands
  bool operator==(const SlashCommand&) const = default;
};

namespace SlashCatalog {

inline constexpr std::string_view kBuiltinSource = "claude";

// The built-in commands found in the agent tool's program text, sorted by name.
std::vector<SlashCommand> builtins(std::string_view programText);

// One command file: its name and argument hint from the front matter (`fallbackName` when the
// front matter names none), its description from the front matter or else from the first line
// that is not blank, "---" or a heading, cut to 160 characters.
SlashCommand fromMarkdown(std::string_view text, std::string_view fallbackName,
                          std::string_view source);

// At most `limit` commands (a negative limit counts as 0) for the typed text, lower-cased: those
// whose name begins with it, then those with an alias that does, then those whose name contains
// it, each group in the given order. An empty typed text gives the first `limit` commands.
std::vector<SlashCommand> match(std::string_view typed, const std::vector<SlashCommand>& commands,
                                int64_t limit);

}  // namespace SlashCatalog
}  // namespace mox
