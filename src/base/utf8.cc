/*
 * Decodes, checks, repairs, encodes and cuts UTF-8 one sequence at a time. The reading functions
 * rely on sequence_at to judge what is well formed and advance by the length it returns. On 0,
 * is_valid stops, while lossy, count_chars and take_chars step over at least one byte, so their
 * loops end.
 */
#include "base/utf8.h"

namespace ovix::utf8 {

std::size_t sequence_at(std::string_view text, std::size_t pos, char32_t* scalar) {
  // `pos` must not exceed the text's size, or this subtraction wraps round to a huge length.
  const std::size_t left = text.size() - pos;
  if (left == 0) return 0;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    if (scalar) *scalar = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  // Bounds of the second byte for each lead byte, which rules out overlong forms, surrogates and
  // values above U+10FFFF in one place (Unicode table 3-7).
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms, so they end in the final branch along with
  // stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
    // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  if (scalar) *scalar = value;
  return len;
}

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Runs of ASCII are the common case; skip them without decoding.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t len = sequence_at(text, pos);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

namespace {

// How many bytes of an ill-formed sequence at `pos` form the maximal prefix of a valid one
// (at least 1): those bytes are replaced by a single U+FFFD.
std::size_t invalid_prefix(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  std::size_t len;
  // These bounds must match those in sequence_at, or the two would disagree about where a sequence
  // breaks.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < len && pos + i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    // For "\xE0\x80" the second byte is below 0xA0, so the result is 1 and the 0x80 is then
    // replaced on its own.
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return i;
}

}  // namespace

std::string lossy(std::string_view text) {
  std::string out;
  // Only a first guess, since one bad byte can grow to three.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = sequence_at(text, pos);
    if (len > 0) {
      out.append(text.substr(pos, len));
      pos += len;
    } else {
      out.append("\xEF\xBF\xBD");
      pos += invalid_prefix(text, pos);
    }
  }
  return out;
}

// The value is not checked: a surrogate would come out as three bytes that sequence_at refuses.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t len = sequence_at(text, pos);
    // Steps one byte where lossy skips a whole prefix: "\xE2\x82" counts as two here but becomes
    // one replacement character there.
    pos += len ? len : 1;
    ++n;
  }
  return n;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) {
    const std::size_t len = sequence_at(text, pos);
    // The same step as in count_chars, so both agree on what one character is.
    pos += len ? len : 1;
  }
  return text.substr(0, pos);
}

}  // namespace ovix::utf8
