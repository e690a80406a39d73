// The git chip of a terminal pane: the branch, how many files have changes, and how far the
// branch is ahead of or behind its upstream, read from git's machine-readable status
// ("git status --porcelain=v2 --branch") run in the pane's folder.
//
// Lines read (any other line, such as "! " ignored entries or a stash header, is skipped; a header
// given twice counts as its last):
//   # branch.oid <commit>         # branch.head <name> | (detached)
//   # branch.upstream <name>      # branch.ab +<ahead> -<behind>
//   1 ... | 2 ... | u ... | ? ...   one changed, renamed, unmerged or untracked entry each
// The chip is the branch, then "<n>✎" when something changed, then "↑<a>↓<b>" (each part only
// when above 0), joined by " · ": "main · 3✎ · ↑2↓1". A detached head shows the first seven
// characters of its commit.
//
// `parse` and `chip` are pure; `read` runs git through the library's process runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mox {

struct GitStatus {
  std::string branch;                   // or 7 characters of the commit, or "detached"
  std::optional<std::string> upstream;  // nothing without one
  std::int64_t ahead = 0;               // 0 when not told
  std::int64_t behind = 0;
  std::int64_t changed = 0;             // changed, unmerged and untracked entries

  bool operator==(const GitStatus&) const = default;

  // The status of git's output (bytes, invalid UTF-8 read as U+FFFD); nothing without a branch
  // head line (not a repository, or git failed).
  static std::optional<GitStatus> parse(std::string_view output);

  // The chip text.
  std::string chip() const;

  // Runs `git` (a path; "/usr/bin/git" when empty) in `folder` for its status and parses it;
  // nothing when git cannot run, fails or takes longer than `timeout` seconds. Optional locks are
  // off, so the status never waits on another git or rewrites the index.
  static std::optional<GitStatus> read(std::string_view folder, std::string_view git = {},
                                       double timeout = 5.0);
};

}  // namespace mox
