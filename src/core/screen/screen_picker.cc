#include "core/screen/screen_picker.h"

#include <algorithm>

#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/char_class.h"

namespace mox::ScreenPicker {
namespace {

namespace text = ovix::text;
using namespace ScreenText;

constexpr std::string_view kCursor = "\u276F";  // ❯
constexpr std::string_view kTitleJoin = " \u00B7 ";
constexpr std::string_view kBackground = "Background work is running";

const text::Regex& footer() {
  static const text::Regex r = pattern(R"((Enter to confirm|Space to select|Esc to (\w+(?: \w+)?)))");
  return r;
}

// Whether the footer pattern matches somewhere in the line. Its first two hints are plain
// texts, so the pattern runs only for a line that may hold the third alone.
bool isFooter(std::string_view line) {
  if (line.find("Enter to confirm") != std::string_view::npos ||
      line.find("Space to select") != std::string_view::npos) {
    return true;
  }
  return line.find("Esc to ") != std::string_view::npos && footer().contains(line);
}

bool isSeparatorScalar(char32_t c) {
  return c == U'\u2500' || c == U'\u2501' || c == U'\u2594' || c == U'\u2581';
}

// A line of at least 10 separator characters and nothing else once trimmed. None of the four
// joins with a neighbour into one character, so counting scalars counts characters.
bool isSeparator(std::string_view line) {
  const std::string_view t = trim(line);
  std::size_t n = 0;
  for (std::size_t at = 0; at < t.size(); ++n) {
    char32_t c;
    at += text::scalar_at(t, at, c);
    if (!isSeparatorScalar(c)) return false;
  }
  return n >= 10;
}

bool startsWithDigit(std::string_view t) {
  if (t.empty()) return false;
  char32_t c;
  text::scalar_at(t, 0, c);
  return text::is_decimal_digit(c);
}

// `t` without a leading list number ("12. " with the white space after the point).
std::string_view withoutListNumber(std::string_view t) {
  static const text::Regex number = pattern(R"(^\d+\.\s+)");
  if (!startsWithDigit(t)) return t;
  const auto m = number.first(t);
  if (!m || m->range().begin != 0) return t;
  return t.substr(m->range().end);
}

std::optional<Option> optionOf(std::string_view line) {
  std::string_view t = trim(line);
  if (startsWith(t, kCursor)) t = trim(t.substr(kCursor.size()));
  t = withoutListNumber(t);
  Option option;
  std::string_view label = t;
  for (std::string_view box : {"[\u2714]", "[\u2713]", "[x]"}) {
    if (startsWith(t, box)) {
      option.checked = true;
      label = trim(t.substr(box.size()));
      break;
    }
  }
  if (!option.checked && startsWith(t, "[ ]")) {
    option.checked = false;
    label = trim(t.substr(3));
  }
  if (label.empty()) return std::nullopt;
  option.label = std::string(label);
  return option;
}

// "\s+$" removed. Most rows end in a run of ASCII white space (maybe empty) after a character
// that is not white space: the match is then exactly that run, which is cut off without the
// pattern. The pattern runs on the other rows, where other white space or a final line
// terminator may take part.
std::string withoutTrailingSpace(std::string_view line) {
  static const text::Regex trailing = pattern(R"(\s+$)");
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || (line[end - 1] >= '\t' && line[end - 1] <= '\r' &&
                                               line[end - 1] != '\v'))) {
    --end;
  }
  if (end == 0) return {};
  // Before the run: a scalar that is neither white space nor a line terminator stops any match
  // from starting earlier, so the match is the run itself. Rows are well-formed, so the last
  // scalar starts at the last byte that does not continue a sequence.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
  char32_t c;
  text::scalar_at(line, start, c);
  if (!text::is_white_space_or_line_end(c)) return std::string(line.substr(0, end));
  return trailing.replace_all(line, "");
}

// The ASCII number of the first run of digits inside the match of `p` at the line's start.
std::optional<std::int64_t> listNumber(const text::Regex& p, std::string_view line) {
  static const text::Regex digits = pattern(R"(\d+)");
  const auto m = p.first(line);
  if (!m || m->range().begin != 0) return std::nullopt;
  const std::string_view matched = line.substr(0, m->range().end);
  const auto d = digits.first(matched);
  if (!d) return std::nullopt;
  // Digits of other scripts match \d but are no list number to count with.
  return text::parse_int(d->group(matched, 0));
}

}  // namespace

std::optional<Picker> parse(std::string_view screen) { return parse(lines(screen)); }

std::optional<Picker> parse(const Rows& rows) {
  const int n = static_cast<int>(rows.size());

  int f = -1;
  for (int i = n - 1; i >= 0; --i) {
    if (isFooter(rows[i]) && !contains(rows[i], kCursor)) {
      f = i;
      break;
    }
  }
  if (f <= 0) return std::nullopt;

  int c = -1;
  for (int i = f - 1; i >= 0; --i) {
    if (startsWith(trim(rows[i]), kCursor)) {
      c = i;
      break;
    }
  }
  if (c < 0) return std::nullopt;
  for (int i = c; i <= f; ++i) {
    if (isSeparator(rows[i])) return std::nullopt;
  }

  const auto glyph = find(rows[c], kCursor);
  if (!glyph) return std::nullopt;
  const std::size_t col = length(std::string_view(rows[c]).substr(0, *glyph));
  auto belongs = [&](const std::string& line) {
    const std::string_view t = trim(line);
    return !t.empty() && (startsWith(t, kCursor) || leadingSpaces(line) >= col + 1);
  };
  int start = c;
  while (start > 0 && belongs(rows[start - 1])) --start;
  int end = c;
  while (end + 1 < f && belongs(rows[end + 1])) ++end;

  Picker picker;
  for (int i = start; i <= end; ++i) {
    if (auto option = optionOf(rows[i])) {
      picker.options.push_back(std::move(*option));
      picker.lines.push_back(i - start);
    }
  }
  if (picker.options.size() < 2) return std::nullopt;

  std::vector<std::string> title;
  for (int i = start - 1; i >= 0 && title.size() < 6; --i) {
    if (isSeparator(rows[i])) break;
    const std::string_view t = trim(rows[i]);
    if (!t.empty()) title.emplace_back(t);
  }
  std::reverse(title.begin(), title.end());
  picker.title = joined(title, kTitleJoin);

  for (const text::RegexMatch& m : footer().all(rows[f])) {
    if (m.bytes.size() > 2 && m.bytes[2]) {
      picker.escape = std::string(m.group(rows[f], 2));
      break;
    }
  }
  picker.cursor = c - start;
  return picker;
}

KeyBytes keys(std::int64_t from, std::int64_t to) {
  const std::int64_t d = ovix::saturating_sub(to, from);
  const std::uint8_t arrow = d > 0 ? 'B' : 'A';
  const std::int64_t presses = std::min(d > 0 ? d : ovix::saturating_sub(0, d), kMaxPresses);
  KeyBytes out;
  out.reserve(static_cast<std::size_t>(presses) * 3 + 1);
  for (std::int64_t i = 0; i < presses; ++i) {
    out.insert(out.end(), {0x1B, '[', arrow});
  }
  out.push_back(0x0D);
  return out;
}

std::vector<std::string> tail(std::string_view screen, int max) {
  return tail(lines(screen), max);
}

std::vector<std::string> tail(const Rows& screenRows, int max) {
  std::vector<std::string> rows;
  rows.reserve(screenRows.size());
  for (const std::string& row : screenRows) rows.push_back(withoutTrailingSpace(row));
  for (int i = static_cast<int>(rows.size()) - 3; i >= 0; --i) {
    const auto at = static_cast<std::size_t>(i);
    if (isSeparator(rows[at]) && trim(rows[at + 1]) == kCursor && isSeparator(rows[at + 2])) {
      rows.resize(at);
      break;
    }
  }
  std::vector<std::string> kept;
  for (std::string& row : rows) {
    if (!isBlank(row)) kept.push_back(std::move(row));
  }
  const std::size_t want = static_cast<std::size_t>(std::max(max, 1));
  if (kept.size() > want) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(want));
  return kept;
}

bool backgroundHeader(std::string_view screen) {
  const Rows rows = lines(screen);
  std::size_t from = 0;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (isSeparator(rows[i])) {
      from = i + 1;
      break;
    }
  }
  for (std::size_t i = from; i < rows.size(); ++i) {
    if (trim(rows[i]) == kBackground) return true;
  }
  return false;
}

std::optional<KeyBytes> stopTasksKeys(std::string_view screen) {
  const auto picker = parse(screen);
  if (!picker) return std::nullopt;
  if (!startsWith(picker->title, kBackground) && !backgroundHeader(screen)) return std::nullopt;
  for (std::size_t i = 0; i < picker->options.size(); ++i) {
    if (startsWith(picker->options[i].label, "Exit and stop")) {
      return keys(picker->cursor, picker->lines[i]);
    }
  }
  return std::nullopt;
}

std::optional<KeyBytes> previewAskKeys(std::string_view screen, std::int64_t to) {
  static const text::Regex cursorLine = pattern(R"(^\s*❯\s*\d+\.)");
  static const text::Regex optionLine = pattern(R"(^\s*(❯\s*)?\d+\.\s)");
  const std::vector<std::string> rows = tail(screen, 10);
  if (!contains(joined(rows, "\n"), "to add notes")) return std::nullopt;
  std::optional<std::int64_t> cursor;
  std::optional<std::int64_t> largest;
  for (const std::string& row : rows) {
    if (auto n = listNumber(cursorLine, row)) cursor = n;
    if (auto n = listNumber(optionLine, row)) largest = std::max(largest.value_or(*n), *n);
  }
  if (!cursor || !largest || to >= *largest) return std::nullopt;
  // List numbers start at 1: a cursor on "0." or an option before the first cannot be reached
  // by counting arrows from the list's numbers, and a guess would answer another option.
  if (*cursor < 1 || to < 0) return std::nullopt;
  const std::int64_t from = *cursor - 1;
  if (ovix::saturating_sub(std::max(from, to), std::min(from, to)) > kMaxPresses) return std::nullopt;
  return keys(from, to);
}

bool askPickerStillUp(std::string_view screen) {
  const std::string t = joined(tail(screen, 10), "\n");
  return contains(t, "to add notes") || contains(t, "Esc to cancel") ||
         contains(t, "Enter to select");
}

}  // namespace mox::ScreenPicker
