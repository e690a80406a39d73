/*
 * Checks the UTF-8 helpers on well-formed and malformed bytes: validation, replacement of bad
 * sequences by U+FFFD, counting and cutting by characters, and encoding followed by decoding.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace ovix::utf8 {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xC0\xAF", false},            // overlong "/"
      {"\xE0\x80\xAF", false},        // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xC3", false},                // cut short
      {"\x80", false},                // lone continuation
      {"\xFF", false},
  };
  // PrintToString escapes the bad bytes, so a failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.text), c.valid) << testing::PrintToString(c.text);
}

// A cut sequence is one bad prefix as far as its bytes fit, so F0 9F 98 gives one U+FFFD. After ED
// only 80 to 9F may follow, so ED A0 80 breaks at once and gives three.
TEST(Utf8, LossyReplacesEachMaximalBadPrefixOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82" "x", r + "x"},                  // one prefix of a 3-byte sequence
      {"\xE2\x82", r},
      {"\xF0\x9F\x98", r},
      {"\xC0\xAF", r + r},                        // C0 is never a lead byte
      {"\xED\xA0\x80", r + r + r},                // surrogates: each byte on its own
      {"\x80\x80", r + r},
      {"ok\xC3\xA9", "ok\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, TakeCharsNeverSplitsAScalar) {
  std::string text(199, 'a');
  text += "\xF0\x9F\x98\x80";  // the 200th character takes four bytes
  text += std::string(100, 'b');
  EXPECT_EQ(count_chars(text), 300u);
  // The limit counts characters, not bytes: these 200 characters take 203 bytes, since the emoji
  // is kept whole.
  EXPECT_EQ(take_chars(text, 200), std::string(199, 'a') + "\xF0\x9F\x98\x80");
  EXPECT_EQ(take_chars(text, 199), std::string(199, 'a'));
  EXPECT_EQ(take_chars("short", 200), "short");
  EXPECT_EQ(take_chars("abc", 0), "");
  EXPECT_EQ(take_chars("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");
}

TEST(Utf8, AppendEncodes) {
  std::string out;
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) append(out, c);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  char32_t back = 0;
  // The first three characters take 1 + 2 + 3 bytes, so the emoji starts at byte 6.
  EXPECT_EQ(sequence_at(out, 6, &back), 4u);
  EXPECT_EQ(back, U'\U0001F600');
}

}  // namespace
}  // namespace ovix::utf8
