// ShellComplete: tab completion of the word under the caret in a compose-box line that is a shell
// command (its first character after blanks is "!"). Two sources:
//   complete  completion of its own over command names (given) and folder entries (listed by a
//             closure the caller passes, so no input or output happens here)
//   fromZsh   the captured output of a real zsh completion run on the command line (`zshLine`
//             gives the text to run it on), one candidate a line: name, tab, description, tab,
//             completion group tag, the last two optional
// Both give where the completed word starts, the candidates in display order and their common
// prefix; the caller replaces the word with `replacement` of a chosen candidate, or extends it
// with `commonReplacement`.
//
// The text is the compose text up to the caret, in characters (grapheme clusters); `tokenStart`
// counts UTF-16 units, the unit of the front end's text views. Inserted names are escaped with a
// backslash before each byte of `needsEscape`, byte by byte, so the shell never reads a quote or
// operator out of a name. Texts are UTF-8; zsh output that is not is read with U+FFFD in place of
// its ill-formed bytes.
//
// Pure; any thread. `list` is called at most once per `complete`, on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox::ShellComplete {

struct Candidate {
  std::string name;  // to insert, unescaped; a folder without its trailing "/"
  bool isDir = false;
  bool isCommand = false;
  std::optional<std::string> description;  // zsh output only
  std::optional<std::string> tag;          // zsh output only: the group the candidate came under

  // The upper-case label shown beside the candidate: "FOLDER", "FILE", "COMMAND", "OPTION",
  // "SUBCOMMAND", "BRANCH" or the tag itself made singular and upper-cased ("USER").
  std::string kind() const;

  bool operator==(const Candidate&) const = default;
};

struct Result {
  int64_t tokenStart = 0;  // where the completed word begins, in UTF-16 units
  std::string typedDir;    // the folder part of the word as typed, through its last "/"
  std::vector<Candidate> candidates;
  std::string common;      // longest common prefix of the candidates' names

  // `typedDir`, the escaped name, then "/" for a folder or one space otherwise.
  std::string replacement(const Candidate& c) const;
  // `typedDir` and the escaped common prefix.
  std::string commonReplacement() const;

  bool operator==(const Result&) const = default;
};

// The characters that end a word and start a new command.
inline constexpr std::string_view separators = "|;&()<>";
// The characters written with a backslash in front when inserted.
inline constexpr std::string_view needsEscape = " \t'\"()&;|$`\\*?[]<>!#{}";
// Shell built-ins a caller may offer as command names (`complete` does not consult them).
extern const std::vector<std::string_view> builtins;

struct Word {
  int64_t tokenStart = 0;  // UTF-16 units before the word
  std::string raw;         // the word as typed, escapes kept
  bool commandPosition = false;  // first on the line, or right after a separator
  bool operator==(const Word&) const = default;
};

// After leading spaces, tabs and line feeds, the text begins with "!".
bool isShell(std::string_view text);

// The command line to hand to zsh: the text after its first "!"; nothing for a non-shell text.
std::optional<std::string> zshLine(std::string_view text);

// The word being completed at the end of `text`; nothing for a non-shell text.
std::optional<Word> word(std::string_view text);

std::string escape(std::string_view s);
// Every backslash not itself escaped is dropped, the character after it kept; a lone backslash
// at the end is dropped.
std::string unescape(std::string_view s);

// The longest prefix, in whole characters, that every name begins with; "" for no names.
std::string commonPrefix(const std::vector<std::string>& names);

// A folder's entries as (name, is a folder) pairs; nothing when it cannot be read.
using Lister =
    std::function<std::optional<std::vector<std::pair<std::string, bool>>>(const std::string& path)>;

// Own completion: command names (given in `commands`) for a word in command position, folder
// entries otherwise, at most `limit` (a negative limit counts as 0). Nothing for a non-shell text,
// an empty command word, a relative folder with no `cwd`, or a folder `list` cannot read.
std::optional<Result> complete(std::string_view text, const std::optional<std::string>& cwd,
                               std::string_view home, const std::vector<std::string>& commands,
                               int64_t limit, const Lister& list);

// The candidates of zsh's captured output for the same text, in output order, each name once,
// stopping once `limit` are taken (the first is always taken). Nothing for a non-shell text.
std::optional<Result> fromZsh(std::string_view text, std::string_view output, int64_t limit);

}  // namespace mox::ShellComplete
