#include "base/text/fold_search.h"

#include <algorithm>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/normalize.h"
#include "base/utf8.h"

namespace ovix::text {
namespace {

void fold_one(char32_t c, FoldOptions options, std::string& out) {
  if (options.diacritics && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) return;
  if (!options.cases) {
    utf8::append(out, c);
    return;
  }
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(folded, 8, src, src_len, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) {
    utf8::append(out, c);
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 f;
    U16_NEXT(folded, i, n, f);
    utf8::append(out, static_cast<char32_t>(f));
  }
}

// Appends the folded form of one scalar of the original text.
void fold_scalar(char32_t c, FoldOptions options, std::string& out) {
  if (c < 0x80) {
    fold_one(c, options, out);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString parts;
  if (U_FAILURE(status) || nfd == nullptr || !nfd->getDecomposition(static_cast<UChar32>(c), parts)) {
    fold_one(c, options, out);
    return;
  }
  for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
    fold_one(static_cast<char32_t>(parts.char32At(i)), options, out);
  }
}

std::string fold_decomposed(std::string_view text, FoldOptions options) {
  std::string out;
  out.reserve(text.size());
  for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) { fold_scalar(c, options, out); });
  return out;
}

}  // namespace

std::string fold(std::string_view text, FoldOptions options) {
  // Decomposing the whole text first puts combining marks in canonical order, so texts that
  // differ only in the order of their marks fold alike.
  return nfc(fold_decomposed(nfd(text), options));
}

bool equal_folded(std::string_view a, std::string_view b, FoldOptions options) {
  return fold(a, options) == fold(b, options);
}

std::optional<TextRange> find_folded(std::string_view text, std::string_view needle,
                                     FoldOptions options, Direction direction) {
  const std::string folded_needle = fold_decomposed(needle, options);
  if (folded_needle.empty()) return std::nullopt;

  // The folded text, and for each of its bytes the original scalar it came from.
  std::string folded;
  std::vector<std::size_t> from_begin;
  std::vector<std::size_t> from_end;
  folded.reserve(text.size());
  for_each_scalar(text, [&](char32_t c, std::size_t at, std::size_t len) {
    fold_scalar(c, options, folded);
    from_begin.resize(folded.size(), at);
    from_end.resize(folded.size(), at + len);
  });

  const std::vector<std::size_t> bounds = grapheme_boundaries(text);
  auto is_bound = [&](std::size_t at) { return std::binary_search(bounds.begin(), bounds.end(), at); };

  // A candidate counts when it starts and ends where the folded forms of whole scalars start
  // and end, and the original range it maps to covers whole characters.
  auto accept = [&](std::size_t pos) -> std::optional<TextRange> {
    const std::size_t end = pos + folded_needle.size();
    if (pos > 0 && from_begin[pos] == from_begin[pos - 1]) return std::nullopt;
    if (end < folded.size() && from_begin[end] == from_begin[end - 1]) return std::nullopt;
    // Scalars that folded to nothing (dropped accents) right after the match belong to it.
    const TextRange r{from_begin[pos], end < folded.size() ? from_begin[end] : text.size()};
    if (!is_bound(r.begin) || !is_bound(r.end)) return std::nullopt;
    return r;
  };

  if (direction == Direction::forward) {
    for (std::size_t pos = folded.find(folded_needle); pos != std::string::npos;
         pos = folded.find(folded_needle, pos + 1)) {
      if (auto r = accept(pos)) return r;
    }
  } else {
    for (std::size_t pos = folded.rfind(folded_needle); pos != std::string::npos;
         pos = pos == 0 ? std::string::npos : folded.rfind(folded_needle, pos - 1)) {
      if (auto r = accept(pos)) return r;
    }
  }
  return std::nullopt;
}

}  // namespace ovix::text
