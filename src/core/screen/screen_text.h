// Screen text: what the readers of an agent's terminal pane (screen_picker.h,
// session_controls.h, term_prompt.h) share in reading it. A screen is the visible rows of the
// pane joined by "\n"; a NUL or a no-break space in a row counts as a plain space.
//
// The readers' rules speak of characters (extended grapheme clusters): a glyph such as "❯" or
// "[x]" is found only where it stands as whole characters, so a "❯" that a combining mark joins
// to another character is not the cursor glyph. Trimming removes spaces and tabs (Unicode space
// separators and U+0009), never line ends.
//
// Bytes that are not UTF-8 are read as U+FFFD, so every text handed out is well-formed UTF-8
// and can be written as JSON. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/regex.h"

namespace mox {

// Bytes to type into a pane.
using KeyBytes = std::vector<std::uint8_t>;

namespace ScreenText {

// The screen as well-formed UTF-8: `screen` itself when it is, else a copy in `storage` with
// each ill-formed sequence replaced by U+FFFD.
std::string_view wellFormed(std::string_view screen, std::string& storage);

// The rows of the screen, split at "\n" (empty rows kept), each prepared: every NUL and every
// no-break space replaced by a space, and well-formed. The readers take rows made here, so a
// caller that runs several readers over one screen splits it once.
using Rows = std::vector<std::string>;
Rows lines(std::string_view screen);

// The text split at "\n", empty pieces kept ("" gives one empty piece); views into `text`.
std::vector<std::string_view> split(std::string_view text);

// The parts joined with `separator` between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// `line` with every NUL and no-break space replaced by a space.
std::string prepared(std::string_view line);

// Without spaces and tabs at either end.
std::string_view trim(std::string_view text);
bool isBlank(std::string_view text);

// Whether `text` begins / ends with `glyph` as whole characters.
bool startsWith(std::string_view text, std::string_view glyph);
bool endsWith(std::string_view text, std::string_view glyph);

// The byte offset of the first place at or after byte `from` where `glyph` stands as whole
// characters; nothing when there is none.
std::optional<std::size_t> find(std::string_view text, std::string_view glyph,
                                std::size_t from = 0);
inline bool contains(std::string_view text, std::string_view glyph) {
  return find(text, glyph).has_value();
}

// `text` with every whole-character occurrence of `glyph` removed.
std::string removingAll(std::string_view text, std::string_view glyph);

// The number of U+0020 characters at the start of `line` (a tab or any other character ends
// the count; a space that a combining mark joins is not a space).
std::size_t leadingSpaces(std::string_view line);

// The characters at the start of `line` that are each one of `glyphs` (single characters that
// join no character before them, such as " ", "❯" or a NUL): how many, and how many bytes.
struct Leading {
  std::size_t count = 0;
  std::size_t bytes = 0;
};
Leading leading(std::string_view line, std::initializer_list<std::string_view> glyphs);

// The number of characters of `text`.
std::size_t length(std::string_view text);

// The first character of `text` (empty for the empty text).
std::string_view firstCharacter(std::string_view text);

// A fixed pattern of the readers' tables, matched under the limits for outside text: a screen is
// outside text, and a match that runs out of time counts as no match.
ovix::text::Regex pattern(std::string_view source);

}  // namespace ScreenText
}  // namespace mox
