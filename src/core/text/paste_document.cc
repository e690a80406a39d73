/*
 * Sorts a paste into JSON, Markdown or plain text and derives its names from the first non-blank
 * line. make() trims once and works on that trimmed view throughout, trying JSON first, then
 * Markdown marks, and screening the line for secrets before a title or slug is built from it.
 * isDocument() trims the same way but builds nothing, so it can be asked before make().
 */
#include "core/text/paste_document.h"

#include <optional>
#include <vector>

#include "base/json_strict.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "core/text/paste_lines.h"
#include "core/text/secret_sniff.h"

namespace mox {
namespace {

using ovix::text::Trim;

std::string_view trimmed(std::string_view text) {
  return ovix::text::trim(text, Trim::white_space_and_line_ends);
}

bool begins_numbered_item(std::string_view line) {
  std::size_t pos = 0;
  bool digits = false;
  while (pos < line.size()) {
    char32_t c;
    const std::size_t len = ovix::text::scalar_at(line, pos, c);
    if (!ovix::text::is_decimal_digit(c)) break;
    digits = true;
    pos += len;
  }
  // For "12. x" pos stops at 2 and the rest is ". x", a match; "3.5" fails because no space
  // follows the full stop.
  return digits && line.substr(pos).starts_with(". ");
}

bool begins_markdown(std::string_view piece) {
  // The trim also takes trailing spaces, so a line holding just "- " becomes "-" and does not
  // count.
  const std::string_view line = ovix::text::trim(piece, Trim::white_space);
  return line.starts_with("- ") || line.starts_with("* ") || line.starts_with("```") ||
         line.starts_with("| ") || begins_numbered_item(line);
}

bool is_json_document(std::string_view text) {
  // Bare values such as 42 or true are valid JSON too, but stay plain text because of this test.
  if (text.empty() || (text.front() != '{' && text.front() != '[')) return false;
  return ovix::json::parse_last_wins(text).has_value();
}

char32_t first_scalar(std::string_view character) {
  char32_t c = 0xFFFD;
  if (!character.empty()) ovix::text::scalar_at(character, 0, c);
  return c;
}

}  // namespace

bool PasteDocument::isDocument(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (ovix::text::has_graphemes(t, static_cast<std::size_t>(minChars))) return true;
  std::int64_t breaks = 0;
  for (char c : t) {
    // Lines are one more than line feeds, so the fourth line feed settles it and the scan stops.
    if (c == '\n' && ++breaks >= minLines - 1) return true;
  }
  return false;
}

PasteDocument PasteDocument::make(std::string_view raw) {
  PasteDocument doc;
  const std::string_view text = trimmed(raw);
  doc.text = std::string(text);
  doc.lines = PasteLines::count(text);

  std::string_view first;
  PasteLines::each(text, [&](std::string_view line) {
    first = ovix::text::trim(line, Trim::white_space);
    return first.empty();
  });

  // Returning ahead of the secret check is sound here because the title and slug are fixed words.
  if (is_json_document(text)) {
    doc.ext = "json";
    doc.slug = "paste";
    doc.title = "JSON";
    return doc;
  }

  std::string_view candidate = first;
  bool markdown = false;
  if (first.starts_with('#')) {
    markdown = true;
    const std::size_t words = first.find_first_not_of('#');
    candidate = words == std::string_view::npos
                    ? std::string_view()
                    : ovix::text::trim(first.substr(words), Trim::white_space);
  } else {
    PasteLines::each(text, [&](std::string_view line) {
      markdown = begins_markdown(line);
      // Each line overwrites the flag, so the walk must stop at the first match or a later plain
      // line would clear it.
      return !markdown;
    });
  }
  doc.ext = markdown ? "md" : "txt";

  const std::string_view shown = ovix::text::trim(candidate, Trim::white_space);
  // Must come before the title and slug are made, since the slug goes on into the file's name. The
  // text and the ext chosen above are kept.
  if (!shown.empty() && (SecretSniff::matchesShape(shown) || SecretSniff::randomLooking(shown))) {
    doc.title = "PASTE";
    doc.slug = "paste";
    return doc;
  }
  // A first line of only "#"s leaves the candidate empty, giving an empty title and the slug
  // "paste".
  doc.title = ovix::text::to_upper(candidate);
  doc.slug = slugOf(candidate);
  return doc;
}

std::string PasteDocument::token(std::string_view path, std::int64_t lines) {
  std::string out = "[document: ";
  out += path;
  out += " \u00b7 ";
  out += std::to_string(lines);
  out += lines == 1 ? " line]" : " lines]";
  return out;
}

// The pieces are views into the lowered copy, which must outlive them. "Fix: the Login-page, v2
// now" gives "fix-the-login-page-v2", the walk ending at the space after "v2".
std::string PasteDocument::slugOf(std::string_view text) {
  const std::string lower = ovix::text::to_lower(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0, end = 0;
  bool in_piece = false;
  auto close = [&] {
    if (in_piece) pieces.push_back(std::string_view(lower).substr(start, end - start));
    in_piece = false;
  };
  ovix::text::for_each_grapheme(lower, [&](std::string_view ch) {
    // The first scalar decides for the whole character, so a letter keeps its combining marks in
    // the piece.
    const char32_t c = first_scalar(ch);
    const std::size_t at = static_cast<std::size_t>(ch.data() - lower.data());
    if (ovix::text::is_alphabetic(c) || ovix::text::is_numeric(c)) {
      if (!in_piece) start = at;
      in_piece = true;
      end = at + ch.size();
    } else {
      close();
    }
    return pieces.size() < 5;
  });
  // A piece that runs to the end of the text has met no separator and is closed here.
  close();
  if (pieces.empty()) return "paste";
  std::string out;
  for (std::size_t i = 0; i < pieces.size() && i < 5; ++i) {
    if (i > 0) out += '-';
    out += pieces[i];
  }
  return out;
}

}  // namespace mox
