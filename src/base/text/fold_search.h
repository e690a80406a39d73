// Comparing and searching texts without regard to letter case, and optionally to diacritics:
// the library's rules "ignoring case", "ignoring letter case and diacritics, with no locale"
// and "folding with the case-insensitive and diacritic-insensitive options".
//
// Folding a text: each scalar is canonically decomposed; with `diacritics` off, non-spacing
// marks (general category Mn, the accents of a decomposed "é" or "Ä") are dropped; with `cases`
// off, what remains is case-folded (full folding: "ß" matches "ss"). So "Ä" folds like "a" with
// both options and like "ä" with case alone.
//
// A search looks for the folded needle in the folded text and answers with a byte range of
// the original text that covers whole characters (grapheme clusters): "e" is not found inside an
// "é" when only case is ignored, and a match ends after the accents that folding dropped.
//
// Texts are UTF-8 (an ill-formed byte reads as U+FFFD). Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text/text_range.h"

namespace ovix::text {

struct FoldOptions {
  bool cases = false;       // ignore letter case
  bool diacritics = false;  // ignore diacritics (non-spacing marks)
};

inline constexpr FoldOptions kIgnoreCase{true, false};
inline constexpr FoldOptions kIgnoreCaseAndDiacritics{true, true};

// The folded form, composed again (NFC), for storing or comparing folded keys.
std::string fold(std::string_view text, FoldOptions options);

// Whether the two texts fold to the same text.
bool equal_folded(std::string_view a, std::string_view b, FoldOptions options);

enum class Direction { forward, backward };

// The first (forward) or last (backward) match of `needle` in `text`; nothing when there is
// none or the needle folds to the empty text.
std::optional<TextRange> find_folded(std::string_view text, std::string_view needle,
                                     FoldOptions options, Direction direction = Direction::forward);

inline bool contains_folded(std::string_view text, std::string_view needle, FoldOptions options) {
  return find_folded(text, needle, options).has_value();
}

}  // namespace ovix::text
