#include "core/screen/screen_text.h"

#include <gtest/gtest.h>

namespace mox::ScreenText {
namespace {

using namespace std::string_literals;

TEST(ScreenText, Lines) {
  EXPECT_EQ(lines(""), Rows{""});
  EXPECT_EQ(lines("a\n\nb\n"), (Rows{"a", "", "b", ""}));
  // NUL and no-break spaces become spaces; bytes that are not UTF-8 become U+FFFD.
  EXPECT_EQ(lines("a\0b\u00A0c\n\xE2\x9D"s), (Rows{"a b c", "\uFFFD"}));
}

TEST(ScreenText, GlyphsAsWholeCharacters) {
  EXPECT_TRUE(startsWith("❯ 1. Yes", "❯"));
  EXPECT_FALSE(startsWith("❯\u0301 1. Yes", "❯"));
  EXPECT_TRUE(endsWith("Proceed?", "?"));
  EXPECT_FALSE(endsWith("Proceed?\u0301", "?"));
  EXPECT_EQ(find("a ❯\u0301 b ❯ c", "❯"), std::optional<std::size_t>(10));
  EXPECT_EQ(find("[x]\u0301 [x]", "[x]", 1), std::optional<std::size_t>(6));
  EXPECT_EQ(find("abc", ""), std::nullopt);
  // Flags pair their regional indicators: a "🇨" that pairs with the next one is no glyph of its
  // own, one left over after the pairs is.
  EXPECT_EQ(find("🇦🇧🇨🇩", "🇨"), std::nullopt);
  EXPECT_EQ(find("x🇦🇧🇨🇩🇨", "🇨"), std::optional<std::size_t>(17));
  EXPECT_EQ(find("🇦🇧🇨", "🇧🇨"), std::nullopt);
  EXPECT_EQ(removingAll("│ a │\u0301 b │", "│"), " a │\u0301 b ");
}

TEST(ScreenText, Leading) {
  EXPECT_EQ(leadingSpaces("   x"), 3u);
  EXPECT_EQ(leadingSpaces(" \t x"), 1u);
  EXPECT_EQ(leadingSpaces("  \u0301x"), 1u);
  EXPECT_EQ(leadingSpaces("    "), 4u);
  const Leading marks = leading(" ❯ >x", {" ", "❯", ">"});
  EXPECT_EQ(marks.count, 4u);
  EXPECT_EQ(marks.bytes, 6u);
  const Leading joined = leading(" ❯\u0301x", {" ", "❯"});
  EXPECT_EQ(joined.count, 1u);
  EXPECT_EQ(joined.bytes, 1u);
}

}  // namespace
}  // namespace mox::ScreenText
