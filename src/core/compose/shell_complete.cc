/*
 * Completes the last word of a "!" text, either from a command list and a folder listing
 * (complete) or from tab-separated lines handed in (fromZsh). Both begin with word(), which finds
 * where that word starts and whether a command is expected there, and both return nothing when
 * isShell rejects the text. complete matches names unescaped and in whole characters;
 * Result::replacement escapes the chosen name again. Folders are read through the `list` callback,
 * and no state is kept between calls.
 */
#include "core/compose/shell_complete.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "base/paths.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/collate.h"
#include "base/text/graphemes.h"
#include "base/text/utf16.h"
#include "base/utf8.h"

namespace mox::ShellComplete {
namespace {

using ovix::text::is_grapheme_boundary;

// A character that separates words: white space or a line end, as its first scalar says.
bool is_blank(std::string_view character) {
  char32_t c = 0;
  if (!character.empty()) ovix::text::scalar_at(character, 0, c);
  return ovix::text::is_white_space_or_line_end(c);
}

bool is_separator(std::string_view character) {
  return character.size() == 1 && separators.find(character[0]) != std::string_view::npos;
}

// `name` begins with `prefix` in whole characters: "e" is no prefix of "é" written with a mark.
bool has_prefix(std::string_view name, std::string_view prefix) {
  return name.starts_with(prefix) && is_grapheme_boundary(name, prefix.size());
}

// A negative limit converted directly would become a huge size_t; here it means no candidates.
std::size_t cap_of(int64_t limit) { return limit < 0 ? 0 : static_cast<std::size_t>(limit); }

// The path with a leading "~" expanded, "." parts and doubled slashes removed, ".." resolved in
// an absolute path (kept in a relative one) and no trailing slash.
std::string standardize(std::string_view path, std::string_view home) {
  std::string expanded;
  if (path == "~" || path.starts_with("~/")) {
    expanded = std::string(home) + std::string(path.substr(1));
  } else {
    expanded = std::string(path);
  }
  const bool absolute = expanded.starts_with("/");
  // The parts are views into `expanded`, and in an absolute path ".." pops the part before it:
  // "~/a/../b//c/" with home "/h" gives "/h/b/c". At the root there is nothing to pop, so "/.."
  // gives "/".
  std::vector<std::string_view> parts;
  std::string_view rest = expanded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") {
      if (absolute) {
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string> present(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace

const std::vector<std::string_view> builtins = {
    "alias", "bg",     "builtin", "cd",   "command", "echo",  "eval", "exec",    "exit", "export",
    "fg",    "history", "jobs",   "kill", "popd",    "print", "printf", "pushd", "pwd",  "read",
    "set",   "source", "test",    "type", "ulimit",  "umask", "unalias", "unset", "wait", "which",
};

bool isShell(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos || text[first] != '!') return false;
  return is_grapheme_boundary(text, first + 1);
}

std::optional<std::string> zshLine(std::string_view text) {
  if (!isShell(text)) return std::nullopt;
  return std::string(text.substr(text.find('!') + 1));
}

std::optional<Word> word(std::string_view text) {
  if (!isShell(text)) return std::nullopt;
  const std::vector<std::string_view> chars = ovix::text::graphemes(text);
  std::size_t b = 0;
  while (b < chars.size() && chars[b] != "!") ++b;
  const auto escaped = [&](std::size_t i) {
    // A backslash that is itself preceded by one is taken as a literal backslash, so the character
    // after the pair can still end the word.
    return i >= 1 && chars[i - 1] == "\\" && !(i >= 2 && chars[i - 2] == "\\");
  };
  std::size_t s = chars.size();
  while (s > b + 1) {
    const std::size_t before = s - 1;
    if ((is_blank(chars[before]) || is_separator(chars[before])) && !escaped(before)) break;
    s = before;
  }
  // s is at least b + 1, so s - 1 is in range even for a lone "!". Skipping blanks then shows what
  // precedes the word: the "!" or a separator means a command is expected, while the "t" of "cat"
  // means an argument.
  std::size_t e = s - 1;
  while (e > b && is_blank(chars[e])) --e;
  const std::size_t start_byte =
      s < chars.size() ? static_cast<std::size_t>(chars[s].data() - text.data()) : text.size();
  Word w;
  w.raw = std::string(text.substr(start_byte));
  // The start is given in UTF-16 units, not bytes: a scalar above U+FFFF counts as 2 here but
  // takes 4 bytes of UTF-8.
  w.tokenStart = static_cast<int64_t>(ovix::text::utf16_length(text.substr(0, start_byte)));
  w.commandPosition = e == b || is_separator(chars[e]);
  return w;
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (needsEscape.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // The backslash is dropped and the scalar after it is copied whatever it is, so two
    // backslashes give one. A lone backslash at the end disappears.
    if (s[i] == '\\') {
      ++i;
      if (i >= s.size()) break;
    }
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(s, i, c);
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string commonPrefix(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string_view prefix = names.front();
  // The prefix can only shrink, so the loop stops once it is empty. With "commit", "compare" and
  // "config" it goes from "commit" to "com" to "co".
  for (std::size_t i = 1; i < names.size() && !prefix.empty(); ++i) {
    const std::string& name = names[i];
    if (has_prefix(name, prefix)) continue;
    // The bytes both share, then back to a place where a character ends in both (cutting one
    // character at a time and testing again would be quadratic in a long name).
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(prefix.begin(), prefix.end(), name.begin(), name.end()).first -
        prefix.begin());
    const std::vector<std::size_t> bounds = ovix::text::grapheme_boundaries(prefix);
    // k counts the boundaries at or before `shared`. It then steps down while that boundary of the
    // prefix falls inside a character of `name`.
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(bounds.begin(), bounds.end(), shared) - bounds.begin());
    while (k > 1 && !is_grapheme_boundary(name, bounds[k - 1])) --k;
    prefix = prefix.substr(0, k > 0 ? bounds[k - 1] : 0);
  }
  return std::string(prefix);
}

std::optional<Result> complete(std::string_view text, const std::optional<std::string>& cwd,
                               std::string_view home, const std::vector<std::string>& commands,
                               int64_t limit, const Lister& list) {
  const std::optional<Word> w = word(text);
  if (!w) return std::nullopt;
  const std::string typed = unescape(w->raw);
  const std::size_t cap = cap_of(limit);
  Result r;
  r.tokenStart = w->tokenStart;

  // A word with a slash, or one starting with "~" or ".", is treated as a path even where a
  // command is expected, so "./ru" goes on to the folder lookup below.
  if (w->commandPosition && typed.find('/') == std::string::npos && !typed.starts_with("~") &&
      !typed.starts_with(".")) {
    if (typed.empty()) return std::nullopt;
    std::set<std::string> names;  // sorted by bytes: the order of scalar values
    for (const std::string& c : commands) {
      if (has_prefix(c, typed)) names.insert(c);
    }
    std::vector<std::string> kept;
    for (const std::string& n : names) {
      if (kept.size() >= cap) break;
      kept.push_back(n);
      r.candidates.push_back({n, false, true, std::nullopt, std::nullopt});
    }
    r.common = commonPrefix(kept);
    return r;
  }

  // The split is made on the raw word, so folderPart keeps the escapes as typed and can go back
  // unchanged as typedDir; the unescaped copy in `dir` serves the lookup alone.
  const std::size_t slash = w->raw.rfind('/');
  const std::string folderPart = slash == std::string::npos ? "" : w->raw.substr(0, slash + 1);
  const std::string prefix =
      slash == std::string::npos ? typed : unescape(std::string_view(w->raw).substr(slash + 1));
  std::string dir = unescape(folderPart);
  if (dir == "~" || dir.starts_with("~/")) {
    dir = std::string(home) + dir.substr(1);
  } else if (typed == "~") {
    r.candidates.push_back({"~", true, false, std::nullopt, std::nullopt});
    r.common = "~";
    return r;
  }
  std::string folder;
  if (dir.starts_with("/")) {
    folder = dir;
  } else if (!cwd) {
    return std::nullopt;
  } else {
    folder = dir.empty() ? *cwd : ovix::paths::join(*cwd, dir);
  }
  folder = standardize(folder, home);
  if (folder.empty()) folder = "/";

  const auto entries = list(folder);
  // No listing gives no result at all, while a listed folder without a match gives a result with
  // no candidates.
  if (!entries) return std::nullopt;
  const bool hidden = prefix.starts_with(".");
  std::vector<std::pair<std::string, bool>> chosen;
  for (const auto& entry : *entries) {
    if (entry.first.starts_with(".") && !hidden) continue;
    if (has_prefix(entry.first, prefix)) chosen.push_back(entry);
  }
  // Ignoring case is a second try, made when the exact case matched nothing: "re" finds "README"
  // only if no listed name starts with "re".
  if (chosen.empty() && !prefix.empty()) {
    const std::string lowered = ovix::text::to_lower(prefix);
    for (const auto& entry : *entries) {
      if (entry.first.starts_with(".") && !hidden) continue;
      if (has_prefix(ovix::text::to_lower(entry.first), lowered)) chosen.push_back(entry);
    }
  }
  // Sorting comes before the cut, so the limit keeps the first names in sorted order rather than
  // the first ones listed; names that compare equal stay in listing order.
  std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
    return ovix::text::compare_standard(a.first, b.first) < 0;
  });
  if (chosen.size() > cap) chosen.resize(cap);
  std::vector<std::string> names;
  for (const auto& [name, isDir] : chosen) {
    names.push_back(name);
    r.candidates.push_back({name, isDir, false, std::nullopt, std::nullopt});
  }
  r.typedDir = folderPart;
  r.common = commonPrefix(names);
  return r;
}

std::optional<Result> fromZsh(std::string_view text, std::string_view output, int64_t limit) {
  const std::optional<Word> w = word(text);
  if (!w) return std::nullopt;
  std::string_view line = text.substr(text.find('!') + 1);
  // The raw word is the tail of the text, so cutting its length leaves the words before it. "!git
  // ch" leaves "git ", so `before` is 1 and the default tag is "subcommands"; "!git checkout ma"
  // leaves two words and gets "arguments".
  line.remove_suffix(std::min(line.size(), w->raw.size()));
  std::size_t before = 0;
  bool inWord = false;
  ovix::text::for_each_scalar(line, [&](char32_t c, std::size_t, std::size_t) {
    const bool blank = ovix::text::is_white_space_or_line_end(c);
    if (!blank && !inWord) ++before;
    inWord = !blank;
  });
  const bool oneWord = before == 1;
  const std::string defaultTag = oneWord ? "subcommands" : "arguments";

  std::string storage;
  // `output` is pointed at the repaired copy, which has to live until the loop ends because the
  // loop works through views into it.
  if (!ovix::utf8::is_valid(output)) {
    storage = ovix::utf8::lossy(output);
    output = storage;
  }
  Result r;
  r.tokenStart = w->tokenStart;
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> names;
  while (!output.empty()) {
    // A line holds a name, a description and a tag with tabs between them. The last two may be
    // absent: a missing tab leaves `rest` or tagText empty.
    const std::size_t lf = output.find('\n');
    const std::string_view entry = output.substr(0, lf);
    output.remove_prefix(lf == std::string_view::npos ? output.size() : lf + 1);
    if (entry.empty()) continue;
    const std::size_t tab = entry.find('\t');
    std::string name(entry.substr(0, tab));
    const std::string_view rest =
        tab == std::string_view::npos ? std::string_view() : entry.substr(tab + 1);
    const std::size_t tab2 = rest.find('\t');
    std::string_view description = rest.substr(0, tab2);
    std::string_view tagText =
        tab2 == std::string_view::npos ? std::string_view() : rest.substr(tab2 + 1);
    if (name.empty() || !seen.insert(name).second) continue;

    Candidate c;
    if (name.size() > 1 && name.back() == '/') {
      name.pop_back();
      c.isDir = true;
    }
    description = trim_blanks(description);
    if (const std::size_t dash = description.find(" -- "); dash != std::string_view::npos) {
      description = trim_blanks(description.substr(dash + 4));
    }
    std::string tag(trim_blanks(tagText));
    // A folder may keep an empty tag, since kind() answers FOLDER before it looks at the tag.
    if (!c.isDir && tag.empty()) tag = defaultTag;
    if (tag == "values" && oneWord) tag = "subcommands";
    c.name = name;
    c.description = present(description);
    c.tag = present(tag);
    names.push_back(c.name);
    r.candidates.push_back(std::move(c));
    if (static_cast<int64_t>(r.candidates.size()) >= limit) break;
  }
  r.common = commonPrefix(names);
  return r;
}

std::string Candidate::kind() const {
  if (isDir) return "FOLDER";
  if (!tag || tag->empty()) return isCommand ? "COMMAND" : "FILE";
  const std::string& t = *tag;
  const auto in = [&t](std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), t) != words.end();
  };
  if (in({"options", "option"})) return "OPTION";
  if (in({"files", "globbed-files", "all-files", "local-files"})) return "FILE";
  if (in({"directories", "local-directories", "directory-stack"})) return "FOLDER";
  if (in({"commands", "common-commands", "alias-commands", "main-porcelain-commands",
          "ancillary-manipulator-commands", "ancillary-interrogator-commands",
          "plumbing-manipulator-commands", "plumbing-interrogator-commands", "subcommands"})) {
    return isCommand ? "COMMAND" : "SUBCOMMAND";
  }
  if (in({"heads", "heads-local", "heads-remote", "branch-names", "remote-branch-names"})) {
    return "BRANCH";
  }
  if (t.ends_with("-commands")) return "SUBCOMMAND";
  // A tag not matched above becomes its own label: a last "s" goes unless the tag ends in "ss",
  // and hyphens turn into spaces, so "network-interfaces" gives "NETWORK INTERFACE".
  std::string label = t;
  if (label.ends_with("s") && !label.ends_with("ss")) label.pop_back();
  std::replace(label.begin(), label.end(), '-', ' ');
  return ovix::text::to_upper(label);
}

std::string Result::replacement(const Candidate& c) const {
  // typedDir still has the escapes it was typed with, so just the name is escaped here. The "/"
  // leaves the word open for a name inside the folder, while the space ends it.
  return typedDir + escape(c.name) + (c.isDir ? "/" : " ");
}

std::string Result::commonReplacement() const { return typedDir + escape(common); }

}  // namespace mox::ShellComplete
