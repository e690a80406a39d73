/*
 * Tests how single scalars are classified and how that carries over to trimming and walking UTF-8
 * text. A table sets the predicates side by side on chosen scalars, then a sweep compares one of
 * them with a written-out list over a wide range. The trim cases apply the same split between
 * white space and line ends at the edges of strings. The last test fixes how the walk divides bad
 * bytes, by recording the scalar, offset and length passed to its callback.
 */
#include "base/text/char_class.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(CharClass, ClassesOfScalars) {
  struct Case {
    char32_t c;
    // The columns overlap on purpose. A combining accent counts as alphanumeric though it is
    // neither letter nor number. Roman numeral 8 is alphabetic without being a letter, and CJK
    // "three" is numeric without being a number. One predicate therefore can't be swapped for its
    // near namesake.
    bool white_space, line_end, white_or_line, control, letter, number, alnum, alphabetic, numeric;
  } cases[] = {
      // c        ws     le     wsle   ctrl   let    num    alnum  alpha  numeric
      {U' ',      true,  false, true,  false, false, false, false, false, false},
      {U'\t',     true,  false, true,  true,  false, false, false, false, false},
      {U'\n',     false, true,  true,  true,  false, false, false, false, false},
      {U'\r',     false, true,  true,  true,  false, false, false, false, false},
      {0x0B,      false, true,  true,  true,  false, false, false, false, false},
      {0x85,      false, true,  true,  true,  false, false, false, false, false},
      {0xA0,      true,  false, true,  false, false, false, false, false, false},  // no-break space
      {0x3000,    true,  false, true,  false, false, false, false, false, false},  // ideographic
      {0x2028,    false, true,  true,  false, false, false, false, false, false},
      {0x2029,    false, true,  true,  false, false, false, false, false, false},
      {0x200B,    false, false, false, true,  false, false, false, false, false},  // Cf
      {0x202E,    false, false, false, true,  false, false, false, false, false},  // RLO, Cf
      {U'a',      false, false, false, false, true,  false, true,  true,  false},
      {0xE9,      false, false, false, false, true,  false, true,  true,  false},  // é
      {0x0301,    false, false, false, false, false, false, true,  false, false},  // combining acute
      {U'7',      false, false, false, false, false, true,  true,  false, true},
      {0x0663,    false, false, false, false, false, true,  true,  false, true},   // Arabic-Indic 3
      {0x2167,    false, false, false, false, false, true,  true,  true,  true},   // Roman numeral 8
      {0x00BD,    false, false, false, false, false, true,  true,  false, true},   // one half
      {0x4E09,    false, false, false, false, true,  false, true,  true,  true},   // CJK "three"
      {U'_',      false, false, false, false, false, false, false, false, false},
      {0x1F600,   false, false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The trace prints the scalar in decimal, so a failure on 0x2167 shows up as 8551.
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_line_end(c.c), c.line_end);
    EXPECT_EQ(is_white_space_or_line_end(c.c), c.white_or_line);
    EXPECT_EQ(is_control(c.c), c.control);
    EXPECT_EQ(is_letter(c.c), c.letter);
    EXPECT_EQ(is_number(c.c), c.number);
    EXPECT_EQ(is_alphanumeric(c.c), c.alnum);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
  }
  // Decimal digits are narrower than numbers: one half and Roman numeral 8 pass is_number above
  // but fail here, while the Arabic-Indic 3 passes both.
  EXPECT_TRUE(is_decimal_digit(U'7'));
  EXPECT_TRUE(is_decimal_digit(0x0663));
  EXPECT_FALSE(is_decimal_digit(0x00BD));
  EXPECT_FALSE(is_decimal_digit(0x2167));
  EXPECT_TRUE(is_emoji_presentation(0x1F600));
  EXPECT_TRUE(is_emoji(0xA9));
  EXPECT_FALSE(is_emoji_presentation(0xA9));
  EXPECT_FALSE(is_emoji(U'a'));
}

TEST(CharClass, WhiteSpaceOrLineEndIsTheWhiteSpaceProperty) {
  // The sweep covers planes 0 to 2, up to U+2FFFF. Surrogates are skipped because they are not
  // scalars.
  for (char32_t c = 0; c < 0x30000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool property = c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D ||
                          c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                          (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                          c == 0x202F || c == 0x205F || c == 0x3000;
    // An assert rather than an expect, so a wrong table stops at the first bad scalar instead of
    // reporting thousands.
    ASSERT_EQ(is_white_space_or_line_end(c), property) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(CharClass, Trims) {
  struct Case {
    std::string in;
    // The set decides whether line ends may go. With white_space alone, "\n a \n" comes back
    // whole, because the newline at either edge already stops the trim before it reaches the
    // spaces.
    Trim set;
    std::string out;
  } cases[] = {
      {"  a b \t", Trim::white_space, "a b"},
      {"\n a \n", Trim::white_space, "\n a \n"},
      {"\n a \r\n", Trim::white_space_and_line_ends, "a"},
      {"\xC2\xA0x\xE3\x80\x80", Trim::white_space, "x"},               // NBSP, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", Trim::white_space_and_line_ends, "x"},  // U+2028, U+0085
      {"\xE2\x80\xA8x", Trim::white_space, "\xE2\x80\xA8x"},
      {"   ", Trim::white_space, ""},
      {"", Trim::white_space_and_line_ends, ""},
      {" x\xE2\x80", Trim::white_space, "x\xE2\x80"},  // a cut sequence at the end is kept
      {" \x80 ", Trim::white_space, "\x80"},
  };
  for (const auto& c : cases) {
    // PrintToString makes blanks and stray bytes visible in a failure message.
    EXPECT_EQ(trim(c.in, c.set), c.out) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(trim_start("  a  ", Trim::white_space), "a  ");
  EXPECT_EQ(trim_end("  a  ", Trim::white_space), "  a");
}

TEST(CharClass, ScalarAtReadsBadBytesAsReplacementCharacters) {
  std::string seen;
  std::u32string scalars;
  // Offsets count bytes. The é spans bytes 1 and 2, so FF sits at 3 and the four-byte emoji at 4.
  // The cut E2 82 at the end is reported as two bad scalars, at 8 and 9, one byte long apiece,
  // unlike the case mappings, which turn such a pair into one U+FFFD. The lengths add up to the
  // ten bytes of the text.
  for_each_scalar("a\xC3\xA9\xFF\xF0\x9F\x98\x80\xE2\x82", [&](char32_t c, std::size_t at, std::size_t len) {
    scalars.push_back(c);
    seen += std::to_string(at) + ":" + std::to_string(len) + " ";
  });
  EXPECT_EQ(scalars, (std::u32string{U'a', 0xE9, 0xFFFD, 0x1F600, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(seen, "0:1 1:2 3:1 4:4 8:1 9:1 ");
}

}  // namespace
}  // namespace ovix::text
