// Which entries of a project the file tree hides: a short built-in list of build folders, then the
// project's ".gitignore", then its ".qivignore". Every line gives at most one shell glob; the first
// pattern that matches decides, and nothing re-includes an entry.
//
// A line, trimmed of spaces and tabs, is dropped when it is empty, a comment ("#...") or a
// negation ("!..."). A trailing "/" makes the pattern apply to folders only; a leading "/", or a
// "/" inside, anchors it: the glob is matched against the whole path relative to the project root,
// otherwise against the entry's name. Globs are matched by fnmatch with no flags, so "*" and "?"
// also match "/", a leading "." needs no explicit match, "**" is two "*", and case counts.
//
// Values are immutable once built and may be shared between threads. `load` reads two files.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mox {

struct IgnoreRules {
  struct Pattern {
    std::string glob;       // without the "/" that set the flags
    bool dirOnly = false;   // folders only
    bool anchored = false;  // matched against the whole relative path

    bool operator==(const Pattern&) const = default;
  };

  std::vector<Pattern> patterns;  // in line order; the first match decides

  // Names never listed, not even when ignored entries are shown.
  static constexpr std::array<std::string_view, 2> never = {".git", ".DS_Store"};
  // Lines applied before the project's own.
  static constexpr std::array<std::string_view, 6> defaults = {
      "node_modules/", ".build/", "target/", "DerivedData/", "dist/", "__pycache__/"};

  static bool isNever(std::string_view name);

  // The rules of ignore-file lines.
  static IgnoreRules fromLines(const std::vector<std::string>& lines);
  // The lines of an ignore file's text, split at every line end (U+000A to U+000D, U+0085,
  // U+2028, U+2029); a carriage return before a line feed only makes an empty line.
  static std::vector<std::string> linesOf(std::string_view text);
  // The rules for a project root: `defaults`, then the root's ".gitignore", then its
  // ".qivignore". A file that is missing, unreadable, not a regular file or not UTF-8 adds
  // nothing. Never fails.
  static IgnoreRules load(std::string_view root);

  // Whether the entry at `rel` (relative to the root, no leading "/") is ignored.
  bool ignored(std::string_view rel, bool isDir) const;

  bool operator==(const IgnoreRules&) const = default;
};

}  // namespace mox
