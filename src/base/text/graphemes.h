// Grapheme clusters ("characters" as a reader sees them) of UTF-8 text, by Unicode's extended
// grapheme cluster rules (ICU's character break iterator): "é" written as e and U+0301 is one
// character, a flag of two regional indicators is one, a family emoji joined by U+200D is one,
// and CR LF is one. Most of the library's rules count and cut texts in these characters; the
// rules that count Unicode scalars use base/utf8.h (count_chars, take_chars) instead.
//
// Offsets are byte offsets into the UTF-8 text given. An ill-formed byte is read as U+FFFD and
// is a character of its own. Views returned point into the caller's text.
//
// Pure-ASCII stretches take a fast path (every byte is a character except LF after CR), so
// ordinary English text costs a byte scan. All functions may be called from any thread: each
// thread keeps its own break iterator.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ovix::text {

// The number of characters of `text`.
std::size_t grapheme_count(std::string_view text);

// The first `n` characters of `text` (all of it when it has fewer).
std::string_view grapheme_prefix(std::string_view text, std::size_t n);

// Whether `text` has at least `n` characters; only the first `n` are walked.
bool has_graphemes(std::string_view text, std::size_t n);

// The last `n` characters of `text` (all of it when it has fewer).
std::string_view grapheme_suffix(std::string_view text, std::size_t n);

// The first `n` characters and the number of characters of the whole text, in one pass: what a
// rule that cuts a text and reports its full length needs.
struct GraphemeCut {
  std::string_view head;
  std::size_t count = 0;
};
GraphemeCut grapheme_cut(std::string_view text, std::size_t n);

// `text` when it has at most `max` characters; otherwise its first `max - 1` characters
// followed by `mark` ("…" by default), so the result has `max` characters (for a one-character
// mark). A `max` of 0 gives the empty text.
std::string grapheme_clip(std::string_view text, std::size_t max, std::string_view mark = "\u2026");

// The byte offsets at which characters begin, followed by text.size(): for "ab" {0, 1, 2}; for
// the empty text {0}.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// Whether a character begins at byte `pos` (0 and text.size() always qualify).
bool is_grapheme_boundary(std::string_view text, std::size_t pos);

// The characters of `text`, each as a view.
std::vector<std::string_view> graphemes(std::string_view text);

// Calls fn(character) for each character of `text` in order, without keeping them all (a walk
// over a text of any size); stops early when fn returns false.
void for_each_grapheme(std::string_view text, const std::function<bool(std::string_view)>& fn);

}  // namespace ovix::text
