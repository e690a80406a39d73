/*
 * Counts text in UTF-16 units, converts it both ways and maps offsets between the two encodings.
 * Utf16Offsets walks the text once, leaving marks at regular distances; a lookup finds the last
 * mark at or before the offset by binary search and steps on scalar by scalar.
 */
#include "base/text/utf16.h"

#include <algorithm>

#include "base/text/char_class.h"
#include "base/text/icu_glue.h"
#include "base/utf8.h"

namespace ovix::text {
namespace {

// Trades memory against the walk after a lookup: 6400 scalars give 100 marks, and a lookup steps
// over fewer than 64 scalars before it reaches the one it wants.
constexpr std::size_t kStride = 64;

std::size_t units_of(char32_t c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      ++units;
      ++pos;
      continue;
    }
    char32_t c;
    pos += scalar_at(text, pos, c);
    units += units_of(c);
  }
  return units;
}

icu::UnicodeString to_utf16(std::string_view text) {
  // ICU can turn several ill-formed bytes into one U+FFFD, which would put lengths and offsets out
  // of step, so ill-formed text takes the loop below.
  if (text.size() <= kIcuMaxBytes && utf8::is_valid(text)) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  }
  icu::UnicodeString out;
  for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    out.append(static_cast<UChar32>(c));
  });
  return out;
}

std::string from_utf16(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string from_utf16(const icu::UnicodeString& text, std::size_t begin, std::size_t end) {
  const auto length = static_cast<std::size_t>(text.length());
  // Clamping `end` first keeps the subtraction from wrapping: 9 and 7 in a text of 5 units both
  // become 5, an empty part.
  end = std::min(end, length);
  begin = std::min(begin, end);
  std::string out;
  icu::UnicodeString part(text, static_cast<int32_t>(begin), static_cast<int32_t>(end - begin));
  part.toUTF8String(out);
  return out;
}

Utf16Offsets::Utf16Offsets(std::string_view text) : text_(text) {
  std::size_t scalars = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (scalars % kStride == 0) marks_.push_back({pos, units_});
    char32_t c;
    pos += scalar_at(text, pos, c);
    units_ += units_of(c);
    ++scalars;
  }
  // Keeps the first mark at 0 even for an empty text.
  if (marks_.empty()) marks_.push_back({0, 0});
}

std::size_t Utf16Offsets::to_utf16(std::size_t byte) const {
  if (byte >= text_.size()) return units_;
  auto it = std::upper_bound(marks_.begin(), marks_.end(), byte,
                             [](std::size_t b, const Mark& m) { return b < m.byte; });
  // The first mark is at 0, so upper_bound never returns begin() and stepping back is valid.
  const Mark& m = *(it - 1);
  std::size_t pos = m.byte;
  std::size_t unit = m.unit;
  while (pos < text_.size()) {
    char32_t c;
    const std::size_t len = scalar_at(text_, pos, c);
    // Stops before the scalar that holds `byte`: in "a€", byte 2 lies inside "€" and gives unit 1.
    if (pos + len > byte) break;
    pos += len;
    unit += units_of(c);
  }
  return unit;
}

std::size_t Utf16Offsets::to_bytes(std::size_t unit) const {
  if (unit >= units_) return text_.size();
  auto it = std::upper_bound(marks_.begin(), marks_.end(), unit,
                             [](std::size_t u, const Mark& m) { return u < m.unit; });
  const Mark& m = *(it - 1);
  std::size_t pos = m.byte;
  std::size_t at = m.unit;
  while (pos < text_.size()) {
    char32_t c;
    const std::size_t len = scalar_at(text_, pos, c);
    // Unit 1 of a lone emoji is the second half of its pair, and 0 + 2 > 1 stops at byte 0.
    if (at + units_of(c) > unit) break;
    pos += len;
    at += units_of(c);
  }
  return pos;
}

}  // namespace ovix::text
