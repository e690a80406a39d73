/*
 * Turns a typed text into a Prepared value that holds everything found out about it. prepare
 * cleans first, then trims, then picks the kind from the first character. A shell text goes on to
 * shellCommands, whose joined result is what risks searches, while firstUnclosed reads the text
 * before it is cut into lines. needsConfirm, reason and badge do not look at the raw text again:
 * they read the stored fields, so those have to come from the same prepare call.
 */
#include "core/compose/sarn_text.h"

#include <cstddef>

#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/regex.h"
#include "base/utf8.h"
#include "core/screen/screen_text.h"

namespace mox::SarnText {
namespace {

using ovix::text::scalar_at;
using ovix::text::Trim;
using ScreenText::joined;

constexpr char32_t kEscape = 0x1B;
constexpr std::string_view kDot = " \u00B7 ";

// The scalars that begin a newline character. After cleaning only LF, U+2028 and U+2029 remain,
// but shellCommands is also called on raw texts.
bool is_newline_scalar(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Removes controls and escape sequences; returns the count removed.
int64_t clean(std::string_view raw, std::string& out) {
  // A whole sequence adds one to the count, however long: ESC [ 3 1 m followed by "red" leaves
  // "red" and a count of 1. An escape that starts neither form below takes just the one scalar
  // after it.
  int64_t removed = 0;
  std::size_t pos = 0;
  auto next = [&](char32_t& c) {
    const std::size_t len = scalar_at(raw, pos, c);
    pos += len;
  };
  while (pos < raw.size()) {
    char32_t c;
    next(c);
    if (c == kEscape) {
      ++removed;
      if (pos >= raw.size()) break;
      char32_t kind;
      next(kind);
      // A sequence with no ending takes the rest of the text with it, in this branch and the next.
      if (kind == U']') {
        // An operating-system command ends at BEL or at ESC "\".
        while (pos < raw.size()) {
          char32_t s;
          next(s);
          if (s == 0x07) break;
          if (s == kEscape && pos < raw.size() && raw[pos] == '\\') {
            ++pos;
            break;
          }
        }
      } else if (kind == U'[') {
        // A control sequence ends at its final scalar, U+0040 to U+007E.
        while (pos < raw.size()) {
          char32_t s;
          next(s);
          if (s >= 0x40 && s <= 0x7E) break;
        }
      }
      continue;
    }
    if (isControl(c)) {
      ++removed;
      continue;
    }
    ovix::utf8::append(out, c);
  }
  return removed;
}

// The text cut at every newline character (CR LF counts once), empty pieces kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = scalar_at(text, pos, c);
    if (is_newline_scalar(c)) {
      lines.push_back(text.substr(start, pos - start));
      pos += len;
      if (c == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
      start = pos;
      continue;
    }
    pos += len;
  }
  // The last piece is added even when empty, so "a\n" gives "a" and "". The pieces are views into
  // `text` and are valid no longer than its bytes.
  lines.push_back(text.substr(start));
  return lines;
}

int64_t count_lines(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<int64_t>(split_lines(text).size());
}

// A text begins with a character that is exactly `c` (not joined by a mark).
bool begins_with_character(std::string_view text, char c) {
  return !text.empty() && text[0] == c && ovix::text::is_grapheme_boundary(text, 1);
}

const std::vector<ovix::text::Regex>& risk_patterns() {
  static const std::vector<ovix::text::Regex> compiled = [] {
    std::vector<ovix::text::Regex> out;
    // A long line can make a pattern backtrack over the whole line at every "git" or "dd" in it
    // (quadratic time), so a search runs under a step limit; see risks().
    for (const Risk& r : kRisks) {
      // Entry i has to stay the pattern of kRisks[i]: risks() takes the reason word by position.
      out.push_back(ovix::text::Regex::fixed(r.pattern, ovix::text::Regex::kNone,
                                             ovix::text::kOutsideLimits));
    }
    return out;
  }();
  return compiled;
}

}  // namespace

bool isControl(char32_t c) {
  return (c <= 0x1F && c != 0x09 && c != 0x0A) || (c >= 0x7F && c <= 0x9F);
}

Prepared prepare(std::string_view raw) {
  Prepared p;
  std::string cleaned;
  cleaned.reserve(raw.size());
  // Cleaning comes before trimming and classifying: in ESC [ 0 m, a space and "!ls", the sequence
  // goes, then the space, and the "!" comes first, which makes it a shell text.
  p.removed = clean(raw, cleaned);
  p.text = std::string(ovix::text::trim(cleaned, Trim::white_space_and_line_ends));
  p.kind = begins_with_character(p.text, '!')   ? Kind::shell
           : begins_with_character(p.text, '/') ? Kind::slash
                                                : Kind::chat;
  p.lines = count_lines(p.text);
  if (p.kind == Kind::shell) {
    p.commands = shellCommands(p.text);
    p.unclosed = firstUnclosed(std::string_view(p.text).substr(1));
    // Searching the joined commands finds what a continuation splits: "rm \" and "-rf x" on two
    // lines become "rm -rf x". The newline between commands stops the [^\n]* parts of the patterns
    // from running into the next command.
    p.risks = risks(joined(p.commands, "\n"));
  } else {
    p.commands = {p.text};
  }
  return p;
}

std::vector<std::string> shellCommands(std::string_view text) {
  // The "!" is one character: drop it with anything joined to it.
  const std::size_t first =
      text.empty() ? 0 : ovix::text::grapheme_prefix(text, 1).size();
  std::vector<std::string> commands;
  std::string pending;
  for (std::string_view line : split_lines(text.substr(first))) {
    if (!line.empty() && line.back() == '\\') {
      pending += ovix::text::trim(line.substr(0, line.size() - 1), Trim::white_space);
      pending += ' ';
    } else {
      pending += line;
      commands.emplace_back(ovix::text::trim(pending, Trim::white_space));
      pending.clear();
    }
  }
  if (!pending.empty()) commands.emplace_back(ovix::text::trim(pending, Trim::white_space));
  std::erase_if(commands, [](const std::string& c) { return c.empty(); });
  return commands;
}

std::optional<std::string> firstUnclosed(std::string_view text) {
  // The stack holds the open marks, outermost at the bottom, and the bottom one is the answer:
  // `echo "$(date` leaves a double quote and "$(", and returns the double quote.
  const std::vector<std::string_view> chars = ovix::text::graphemes(text);
  std::vector<std::string_view> stack;
  auto is = [](std::string_view ch, std::string_view s) { return ch == s; };
  const std::size_t n = chars.size();
  std::size_t i = 0;
  while (i < n) {
    const std::string_view ch = chars[i];
    const std::string_view top = stack.empty() ? std::string_view() : stack.back();
    // Inside single quotes a backslash is plain text, so this test has to come before the escape
    // test below.
    if (top == "'") {
      if (is(ch, "'")) stack.pop_back();
      i += 1;
      continue;
    }
    if (is(ch, "\\")) {
      i += 2;
      continue;
    }
    const bool substitution = is(ch, "$") && i + 1 < n && is(chars[i + 1], "(");
    // Inside double quotes or backquotes, brackets and other quotes are plain text, so "it's (ok"
    // in double quotes leaves nothing open.
    if (top == "\"" || top == "`") {
      if (ch == top) {
        stack.pop_back();
      } else if (substitution) {
        // With "$(" on top the ordinary rules apply again, so a double quote in here opens a new
        // one instead of closing the outer one.
        stack.push_back("$(");
        i += 2;
        continue;
      }
      i += 1;
      continue;
    }
    if (is(ch, "'") || is(ch, "\"") || is(ch, "`")) {
      stack.push_back(ch);
    } else if (substitution) {
      stack.push_back("$(");
      i += 2;
      continue;
    } else if (is(ch, "(") || is(ch, "{")) {
      stack.push_back(ch);
    } else if (is(ch, ")")) {
      if (top == "(" || top == "$(") stack.pop_back();
    } else if (is(ch, "}")) {
      if (top == "{") stack.pop_back();
    } else if (is(ch, "#") && (i == 0 || is(chars[i - 1], " "))) {
      // The comment is skipped together with its newline, so the apostrophe in `echo hi # it's`
      // opens nothing.
      std::size_t j = i + 1;
      while (j < n && !is(chars[j], "\n")) ++j;
      i = j < n ? j + 1 : n;
      continue;
    }
    i += 1;
  }
  if (stack.empty()) return std::nullopt;
  return std::string(stack.front());
}

std::vector<std::string> risks(std::string_view text) {
  std::vector<std::string> words;
  const std::vector<ovix::text::Regex>& patterns = risk_patterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // A text too costly to check counts as matching: the user confirms rather than the box
    // stalling or waving a command through unchecked.
    bool over_limit = false;
    if (patterns[i].contains(text, &over_limit) || over_limit) words.emplace_back(kRisks[i].word);
  }
  return words;
}

bool Prepared::needsConfirm() const {
  // prepare fills `unclosed` and `risks` for shell texts only, so a slash text needs confirmation
  // just for having several lines.
  return kind != Kind::chat && (lines > 1 || unclosed.has_value() || !risks.empty());
}

std::optional<std::string> Prepared::reason() const {
  if (kind == Kind::chat) return std::nullopt;
  std::vector<std::string> parts;
  if (unclosed) parts.push_back("UNCLOSED " + *unclosed + " \u2014 THE SHELL WOULD WAIT FOR MORE");
  if (!risks.empty()) parts.push_back("RISKY: " + ovix::text::to_upper(joined(risks, ", ")));
  if (lines > 1) {
    if (kind == Kind::shell && commands.size() == 1) {
      parts.push_back("THESE LINES JOIN INTO ONE COMMAND: " + commands.front());
    } else {
      // For a shell text the commands are counted, not the lines: "!ls", a blank line and "pwd"
      // are 3 lines but 2 commands.
      const int64_t n = kind == Kind::shell ? static_cast<int64_t>(commands.size()) : lines;
      parts.push_back(std::string("THIS ") + (kind == Kind::shell ? "!" : "/") + " COMMAND HAS " +
                      std::to_string(n) + " LINES \u2014 EACH WOULD RUN");
    }
  }
  // For a shell or slash text this is empty exactly when needsConfirm() is false; a condition
  // added to one has to be added to the other.
  if (parts.empty()) return std::nullopt;
  return joined(parts, kDot);
}

std::optional<Badge> Prepared::badge() const {
  std::vector<std::string> parts;
  if (kind != Kind::chat) {
    parts.push_back(kind == Kind::shell ? "CMD" : "SLASH");
    if (lines > 1) {
      parts.push_back(kind == Kind::shell && commands.size() == 1
                          ? std::string("JOINED")
                          : std::to_string(lines) + " LINES");
    }
  }
  if (unclosed) parts.push_back("UNCLOSED " + *unclosed);
  if (!risks.empty()) parts.push_back("RISKY");
  if (removed > 0) parts.push_back(std::to_string(removed) + " HIDDEN");
  if (parts.empty()) return std::nullopt;
  // Removed characters raise the warning for each kind, though they do not make needsConfirm()
  // true. A plain "!ls" gives "CMD" with no warning.
  const bool warn = kind == Kind::chat
                        ? removed > 0
                        : unclosed.has_value() || removed > 0 || lines > 1 || !risks.empty();
  return Badge{joined(parts, kDot), warn};
}

}  // namespace mox::SarnText
