/*
 * Checks conversion between UTF-8 and UTF-16 and the map between their offsets, including
 * malformed bytes, a lone surrogate, offsets inside a character and offsets past the end.
 */
#include "base/text/utf16.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(Utf16, LengthsAndConversions) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9"), 1u);
  EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);
  // The cut sequence E2 82 gives two replacements here, one for each byte, where utf8::lossy gives
  // one.
  EXPECT_EQ(utf16_length("a\xFF\xE2\x82"), 4u);  // each bad byte is one U+FFFD
  EXPECT_EQ(to_utf16("a\xFF\xE2\x82").length(), 4);
  EXPECT_EQ(from_utf16(to_utf16("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
  EXPECT_EQ(from_utf16(to_utf16("x\xFFy")), "x\xEF\xBF\xBDy");
  icu::UnicodeString lone;
  lone.append(static_cast<UChar>(0xD83D));
  EXPECT_EQ(from_utf16(lone), "\xEF\xBF\xBD");
  EXPECT_EQ(from_utf16(to_utf16("abcdef"), 2, 4), "cd");
  EXPECT_EQ(from_utf16(to_utf16("abc"), 2, 99), "c");
}

TEST(Utf16, OffsetsMapBothWays) {
  // a(1 byte, 1 unit) é(2, 1) 😀(4, 2) b(1, 1), repeated so the map uses its stride marks.
  std::string unit = "a\xC3\xA9\xF0\x9F\x98\x80" "b";
  std::string text;
  for (int i = 0; i < 50; ++i) text += unit;
  const Utf16Offsets map(text);
  EXPECT_EQ(map.utf16_size(), 50u * 5);
  // Each repeat is 8 bytes and 5 units, so the second é starts at byte 9 and unit 6. An offset
  // inside a character maps to that character's start.
  for (std::size_t i = 0; i < 50; ++i) {
    const std::size_t byte = i * 8;
    const std::size_t units = i * 5;
    EXPECT_EQ(map.to_utf16(byte), units);
    EXPECT_EQ(map.to_utf16(byte + 1), units + 1);   // é
    EXPECT_EQ(map.to_utf16(byte + 2), units + 1);   // inside é
    EXPECT_EQ(map.to_utf16(byte + 3), units + 2);   // 😀
    EXPECT_EQ(map.to_utf16(byte + 7), units + 4);   // b
    EXPECT_EQ(map.to_bytes(units + 2), byte + 3);
    EXPECT_EQ(map.to_bytes(units + 3), byte + 3);   // between the surrogates
    EXPECT_EQ(map.to_bytes(units + 4), byte + 7);
  }
  EXPECT_EQ(map.to_utf16(text.size()), map.utf16_size());
  EXPECT_EQ(map.to_bytes(map.utf16_size() + 5), text.size());
  const Utf16Offsets empty("");
  EXPECT_EQ(empty.to_utf16(0), 0u);
  EXPECT_EQ(empty.to_bytes(0), 0u);
}

}  // namespace
}  // namespace ovix::text
