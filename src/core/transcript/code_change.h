// A file edit of an agent, ready to show: the tool call that edits or writes a file (its name and
// input object) becomes the file's path, the numbers of lines added and removed, and the changed
// lines with three lines of context around them, a break line standing between distant parts.
//
//   "Edit"       file_path, old_string, new_string        one replacement
//   "MultiEdit"  file_path, edits: [{old_string, new_string}, ...]
//                                                           the edits that have both strings, in order
//   "Write"      file_path, content                        a whole file: its first 400 lines, all added
// Every other tool, and an input without the strings a row needs, makes no change.
//
// The line diff is a longest common subsequence over whole lines, so its table is quadratic and
// bounded: past maxCells cells (old lines × new lines) it no longer matches lines and shows the
// old lines removed and the new ones added. Lines are compared as bytes. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mox::CodeChange {

inline constexpr std::size_t maxCells = 360000;
inline constexpr std::size_t wholeFileLines = 400;
inline constexpr std::int64_t contextLines = 3;

struct Line {
  enum class Op { add, del, ctx, gap };  // gap: a break between two parts; its text is ""
  Op op = Op::ctx;
  std::string text;  // one line, without its line break
  friend bool operator==(const Line&, const Line&) = default;
};

struct Change {
  std::string path;  // as the tool call gave it
  std::int64_t plus = 0;   // lines added, over the whole diff (not only the lines shown)
  std::int64_t minus = 0;  // lines removed
  std::vector<Line> lines;  // what to show
  bool wholeFile = false;   // a whole file was written: `lines` are its first lines, all added
  friend bool operator==(const Change&, const Change&) = default;
};

std::optional<Change> from(std::string_view tool, const nlohmann::json& input);

// The lines of a text: split at every "\n", a final empty piece dropped ("" has no lines,
// "a\n\n" is ["a", ""]); a CR stays part of its line.
std::vector<std::string> lines(std::string_view text);

// The line diff of old `a` and new `b`: common lines `ctx`, the others `del` and `add`, a
// deletion before an addition where either would do. Above maxCells cells, all of `a` as `del`
// then all of `b` as `add`.
std::vector<Line> diff(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The lines of a diff worth showing: every changed line with `context` lines on each side, and
// a `gap` line where two kept runs do not touch. No changed line gives nothing. A negative
// context counts as 0.
std::vector<Line> hunks(const std::vector<Line>& diff, std::int64_t context);

}  // namespace mox::CodeChange
