#include "core/screen/session_controls.h"

#include <unicode/uchar.h>

#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/fold_search.h"
#include "base/text/graphemes.h"
#include "base/utf8.h"

namespace mox::SessionControls {
namespace {

namespace text = ovix::text;
using namespace ScreenText;

constexpr std::string_view kBox = "\u2502";  // │

// The phrase of each entry of `modes`, in the same order.
constexpr std::array<std::string_view, 4> kModePhrases = {"manual mode on", "accept edits on",
                                                          "plan mode on", "auto mode on"};

// Every C0 control (line feeds included) and every White_Space scalar as a plain space, so a
// phrase split across rows or by a no-break space still reads.
std::string spacedOut(std::string_view screen) {
  std::string out;
  out.reserve(screen.size());
  for (std::size_t at = 0; at < screen.size();) {
    const auto b = static_cast<unsigned char>(screen[at]);
    if (b < 0x80) {
      out.push_back(b <= 0x20 ? ' ' : static_cast<char>(b));
      ++at;
      continue;
    }
    char32_t c;
    const std::size_t len = text::scalar_at(screen, at, c);
    if (text::is_white_space_or_line_end(c)) {
      out.push_back(' ');
    } else if (c == U'\uFFFD' && len == 1) {
      ovix::utf8::append(out, c);  // an ill-formed byte
    } else {
      out.append(screen.substr(at, len));
    }
    at += len;
  }
  return out;
}

// Whether the scalar that ends at byte `at` becomes a space in spacedOut.
bool spacedBefore(std::string_view screen, std::size_t at) {
  if (at == 0) return false;
  const auto b = static_cast<unsigned char>(screen[at - 1]);
  if (b < 0x80) return b <= 0x20;
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(screen[start]) & 0xC0) == 0x80) {
    --start;
  }
  char32_t c;
  const std::size_t len = text::scalar_at(screen, start, c);
  return start + len == at && c != U'\uFFFD' && text::is_white_space_or_line_end(c);
}

// One screen line as the answer scan sees it.
struct AnswerRow {
  std::string_view rest;                // trimmed, without a leading "❯" or ">" and its spaces
  std::optional<std::int64_t> number;   // the text before the first "." of rest, as an integer
  std::string_view text;                // what follows that ".", trimmed
  std::size_t markerIndent = 0;         // leading spaces, "❯" and ">" of the untrimmed line
  std::size_t spaces = 0;               // leading spaces of the untrimmed line
};

AnswerRow answerRow(std::string_view line) {
  AnswerRow row;
  std::string_view t = trim(line);
  if (startsWith(t, "\u276F")) {
    t.remove_prefix(3);
  } else if (startsWith(t, ">")) {
    t.remove_prefix(1);
  }
  t.remove_prefix(leadingSpaces(t));
  row.rest = t;
  if (auto dot = find(t, "."); dot && *dot > 0) {
    row.number = text::parse_int(t.substr(0, *dot));
    row.text = trim(t.substr(*dot + 1));
  }
  row.markerIndent = leading(line, {" ", "\u276F", ">"}).count;
  row.spaces = leadingSpaces(line);
  return row;
}

// The screen's rows as the answer scan sees them, each read when first needed: only the rows
// below a question line are.
class AnswerRows {
 public:
  explicit AnswerRows(const Rows& rows) : rows_(rows), read_(rows.size()) {}
  std::size_t size() const { return rows_.size(); }
  const AnswerRow& operator[](std::size_t i) {
    if (!read_[i]) read_[i] = answerRow(rows_[i]);
    return *read_[i];
  }

 private:
  const Rows& rows_;
  std::vector<std::optional<AnswerRow>> read_;
};

// The answers numbered 1, 2, 3 ... in the lines after `a`. With `texts` null only counts them.
std::size_t answersAfter(std::size_t a, AnswerRows& rows, std::vector<std::string>* texts) {
  std::size_t count = 0;
  std::size_t indent = 0;
  for (std::size_t i = a + 1; i < rows.size(); ++i) {
    const AnswerRow& row = rows[i];
    if (row.rest.empty()) {
      if (count > 0) break;
      continue;
    }
    if (row.number && *row.number == static_cast<std::int64_t>(count) + 1) {
      ++count;
      indent = row.markerIndent;
      if (texts != nullptr) texts->emplace_back(row.text);
      continue;
    }
    if (count == 0 || row.spaces <= indent) break;
    if (texts != nullptr) {
      texts->back() += ' ';
      texts->back() += row.rest;
    }
  }
  if (count == 0 && texts != nullptr) texts->clear();
  return count;
}

bool startsEntry(std::string_view line) {
  static const text::Regex shortLabel = pattern(R"(^[A-Za-z][A-Za-z ]{0,14}:\s)");
  if (startsWith(line, "-") || startsWith(line, "\u2022")) return true;
  const auto m = shortLabel.first(line);
  return m && m->range().begin == 0;
}

// Box lines soft-wrapped by the terminal, joined back into the lines they were: a line that
// begins with "-", "•" or a short "Label: " starts a new line, any other continues the last.
std::string unwrap(const std::vector<std::string>& lines) {
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && lines[i] == lines[i - 1]) continue;
    if (entries.empty() || startsEntry(lines[i])) {
      entries.push_back(lines[i]);
    } else {
      entries.back() += ' ';
      entries.back() += lines[i];
    }
  }
  return joined(entries, "\n");
}

bool isSpinnerGlyph(std::string_view c) {
  for (std::string_view g : {"\u2722", "\u2733", "\u2736", "\u273B", "\u273D", "*", "\u00B7",
                             "\u23FA"}) {
    if (c == g) return true;
  }
  return false;
}

std::string_view skipBlanks(std::string_view t) {
  return t.substr(leading(t, {" ", std::string_view("\0", 1), "\u00A0"}).bytes);
}

// Upper case as the Unicode property Uppercase of the character's first scalar.
bool isUppercase(std::string_view character) {
  char32_t c;
  text::scalar_at(character, 0, c);
  return u_isUUppercase(static_cast<UChar32>(c)) != 0;
}

std::optional<std::string_view> spinnerWord(std::string_view line) {
  std::string_view t = skipBlanks(line);
  const std::string_view glyph = firstCharacter(t);
  if (glyph.empty() || !isSpinnerGlyph(glyph)) return std::nullopt;
  t = skipBlanks(t.substr(glyph.size()));
  const auto ellipsis = find(t, "\u2026");
  if (!ellipsis || *ellipsis == 0) return std::nullopt;
  const std::string_view word = t.substr(0, *ellipsis);
  const std::vector<std::string_view> chars = text::graphemes(word);
  if (chars.size() > 24 || !isUppercase(chars.front())) return std::nullopt;
  for (std::string_view c : chars) {
    char32_t first;
    text::scalar_at(c, 0, first);
    if (c != "-" && !text::is_letter(first)) return std::nullopt;
  }
  return word;
}

// Whether `phrase` (lower-case ASCII) ends at byte `end` of the spaced-out window, ignoring
// case. In ASCII text (where spacing out has left no line ends) every byte is a character and
// folds to its lower case, so the comparison is direct; other text is folded by the text layer.
bool endsWithPhrase(std::string_view window, std::size_t end, std::string_view phrase) {
  bool ascii = true;
  for (char c : window) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    if (end < phrase.size()) return false;
    const std::string_view tail = window.substr(end - phrase.size(), phrase.size());
    for (std::size_t i = 0; i < phrase.size(); ++i) {
      const char c = tail[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != phrase[i]) return false;
    }
    return true;
  }
  const auto r = text::find_folded(window, phrase, text::kIgnoreCase, text::Direction::backward);
  return r && r->end == end;
}

}  // namespace

std::optional<std::string> mode(std::string_view screen) {
  // Every phrase ends in " on", and only a C0 control or white space (which become a space),
  // "o"/"O" and "n"/"N" fold to those three characters, so a phrase can end only after such a
  // scalar and those two bytes. The places are tried from the bottom; the first at which a
  // phrase ends holds the lowest phrase on the screen (no phrase holds " on" before its end, so
  // none can start after another and end before it). Each try spaces out and folds a window
  // that covers the longest phrase (at most 3 bytes of text fold to one byte of a phrase) and
  // one character on either side, whose neighbours decide where characters begin and end.
  constexpr std::size_t kReach = 64;
  for (std::size_t n = screen.size(); n-- > 1;) {
    if ((screen[n] | 0x20) != 'n' || (screen[n - 1] | 0x20) != 'o') continue;
    if (!spacedBefore(screen, n - 1)) continue;
    const std::size_t end = n + 1;
    std::size_t from = end > kReach ? end - kReach : 0;
    while (from > 0 && (static_cast<unsigned char>(screen[from]) & 0xC0) == 0x80) ++from;
    std::size_t to = end;
    if (to < screen.size()) {
      char32_t next;
      to += text::scalar_at(screen, to, next);
    }
    std::string window = spacedOut(screen.substr(from, end - from));
    const std::size_t windowEnd = window.size();
    window += spacedOut(screen.substr(end, to - end));
    for (std::size_t i = 0; i < kModePhrases.size(); ++i) {
      if (endsWithPhrase(window, windowEnd, kModePhrases[i])) return std::string(modes[i]);
    }
  }
  return std::nullopt;
}

std::string label(std::string_view m) {
  if (m == "acceptEdits") return "ACCEPT EDITS";
  if (m == "bypassPermissions") return "BYPASS";
  if (m == "dontAsk") return "DON'T ASK";
  return text::to_upper(m);
}

std::optional<int> presses(std::string_view from, std::string_view to) {
  std::optional<int> f;
  std::optional<int> t;
  for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
    if (modes[static_cast<std::size_t>(i)] == from) f = i;
    if (modes[static_cast<std::size_t>(i)] == to) t = i;
  }
  if (!f || !t) return std::nullopt;
  return ((*t - *f) % 4 + 4) % 4;
}

std::optional<Permission> permission(std::string_view screen) {
  return permission(lines(screen));
}

std::optional<Permission> permission(const Rows& rows) {
  AnswerRows answerRows(rows);

  std::optional<std::size_t> q;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (endsWith(trim(rows[i]), "?") && answersAfter(i, answerRows, nullptr) >= 2) {
      q = i;
      break;
    }
  }
  if (!q) return std::nullopt;

  Permission p;
  p.question = std::string(trim(rows[*q]));
  answersAfter(*q, answerRows, &p.options);

  // The box's bottom line lies at most five lines above the question.
  std::optional<std::size_t> bottom;
  for (std::size_t i = *q; i-- > 0 && *q - i <= 5;) {
    if (contains(rows[i], kBox)) {
      bottom = i;
      break;
    }
  }
  std::vector<std::string> reason;
  if (bottom) {
    for (std::size_t i = *bottom + 1; i-- > 0;) {
      if (!contains(rows[i], kBox)) break;
      const std::string inside = removingAll(rows[i], kBox);
      const std::string_view t = trim(inside);
      if (!t.empty()) reason.insert(reason.begin(), std::string(t));
    }
  }
  p.reason = unwrap(reason);
  return p;
}

std::optional<std::string> spinner(std::string_view screen) {
  std::string storage;
  const std::string_view t = wellFormed(screen, storage);
  std::optional<std::string_view> word;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    if (end > start) {
      if (auto w = spinnerWord(t.substr(start, end - start))) word = w;
    }
  };
  text::for_each_scalar(t, [&](char32_t c, std::size_t at, std::size_t len) {
    if (text::is_line_end(c)) {
      take(at);
      start = at + len;
    }
  });
  take(t.size());
  if (!word) return std::nullopt;
  return std::string(*word) + "\u2026";
}

}  // namespace mox::SessionControls
