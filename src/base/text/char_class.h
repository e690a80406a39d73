// Character classes of Unicode scalars and the trims built on them. Each class is named after
// the set the library's rules speak of, so a rule reads the same in the code:
//   white space                 general category Zs, and the tab U+0009
//   line end                    U+000A to U+000D, U+0085, U+2028, U+2029
//   white space or line end     general category Z (Zs, Zl, Zp), U+0009 to U+000D, U+0085;
//                               the same set as the Unicode property White_Space
//   control                     general categories Cc and Cf
//   letter / number / mark      general categories L*, N*, M*
//   decimal digit               general category Nd (0-9 and the digits of other scripts)
//   alphanumeric                letter, mark or number (categories L, M and N)
//   alphabetic                  the Unicode property Alphabetic (letters, letter numbers, some
//                               marks)
//   numeric                     any scalar with a Unicode numeric type (digits, fractions,
//                               Roman numerals, CJK numerals)
// Texts are UTF-8; an ill-formed byte is read as U+FFFD (which is in none of the classes but
// "other symbol"), so no input makes a walk stop early or split a sequence.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace ovix::text {

// Decodes the scalar that starts at byte `pos` of `text` (pos < text.size()) into `scalar` and
// returns its length in bytes (1 to 4). An ill-formed byte gives U+FFFD and the length 1.
std::size_t scalar_at(std::string_view text, std::size_t pos, char32_t& scalar);

// Calls fn(scalar, byte offset, byte length) for each scalar of `text` in order.
template <typename Fn>
void for_each_scalar(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = scalar_at(text, pos, c);
    fn(c, pos, len);
    pos += len;
  }
}

bool is_white_space(char32_t c);
bool is_line_end(char32_t c);
bool is_white_space_or_line_end(char32_t c);
bool is_control(char32_t c);
bool is_letter(char32_t c);
bool is_mark(char32_t c);
bool is_number(char32_t c);
bool is_decimal_digit(char32_t c);
bool is_alphanumeric(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);
bool is_ascii_alphanumeric(char32_t c);
// The Emoji and Emoji_Presentation properties.
bool is_emoji(char32_t c);
bool is_emoji_presentation(char32_t c);

// The two trims the library's rules use.
enum class Trim {
  white_space,               // spaces and tabs, not line ends
  white_space_and_line_ends  // the rule "trim white space and line breaks"
};

bool in_trim_set(char32_t c, Trim set);

// `text` without the scalars of `set` at its ends. The result is a view into `text`.
std::string_view trim(std::string_view text, Trim set);
std::string_view trim_start(std::string_view text, Trim set);
std::string_view trim_end(std::string_view text, Trim set);

}  // namespace ovix::text
