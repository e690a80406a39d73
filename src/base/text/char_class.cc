/*
 * Classifies Unicode scalars by ICU's character data and trims text by those classes. The trim
 * functions decode with scalar_at, test each scalar with in_trim_set and move inward until one is
 * outside the set. They return views into the caller's text, which must outlive them.
 */
#include "base/text/char_class.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace ovix::text {

// Where no sequence is found it answers U+FFFD with length 1, so a scan that adds the length keeps
// moving.
std::size_t scalar_at(std::string_view text, std::size_t pos, char32_t& scalar) {
  const std::size_t len = utf8::sequence_at(text, pos, &scalar);
  if (len != 0) return len;
  scalar = 0xFFFD;
  return 1;
}

namespace {

// The mask has one bit set, that of the scalar's category, so a single AND tests several
// categories.
int category_mask(char32_t c) { return U_GET_GC_MASK(static_cast<UChar32>(c)); }

}  // namespace

bool is_white_space(char32_t c) {
  // Tab is a control character by category, so the space separator test below would miss it.
  if (c < 0x80) return c == ' ' || c == '\t';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool is_line_end(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_white_space_or_line_end(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  // U+0085 is also a control character and needs its own test; the Z mask covers U+2028, U+2029
  // and spaces such as U+00A0.
  return c == 0x85 || (category_mask(c) & U_GC_Z_MASK) != 0;
}

bool is_control(char32_t c) { return (category_mask(c) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0; }

bool is_letter(char32_t c) { return (category_mask(c) & U_GC_L_MASK) != 0; }

bool is_mark(char32_t c) { return (category_mask(c) & U_GC_M_MASK) != 0; }

bool is_number(char32_t c) { return (category_mask(c) & U_GC_N_MASK) != 0; }

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_alphanumeric(char32_t c) {
  return (category_mask(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

// Wider than is_number: U+4E00, the Han digit one, is a letter by category but has a numeric type.
bool is_numeric(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The Emoji property also holds for the ASCII digits, # and *, so '5' passes.
bool is_emoji(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI) != 0; }

bool is_emoji_presentation(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
}

bool in_trim_set(char32_t c, Trim set) {
  return set == Trim::white_space ? is_white_space(c) : is_white_space_or_line_end(c);
}

std::string_view trim_start(std::string_view text, Trim set) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = scalar_at(text, pos, c);
    if (!in_trim_set(c, set)) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text, Trim set) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last sequence: at most three continuation bytes.
    std::size_t start = end - 1;
    // For "a" and then U+3000 (E3 80 80), end is 4 and start steps from 3 to 1; the decoded length
    // 3 reaches end exactly, so end becomes 1.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    char32_t c;
    const std::size_t len = scalar_at(text, start, c);
    if (start + len != end) {
      // The bytes before `end` are not one whole sequence: the last byte is ill-formed on its
      // own (U+FFFD), which is in no trim set.
      break;
    }
    if (!in_trim_set(c, set)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text, Trim set) {
  // If trim_start removes everything, trim_end gets an empty view and its loop does not run.
  return trim_end(trim_start(text, set), set);
}

}  // namespace ovix::text
