#include "base/text/graphemes.h"

#include <random>

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

namespace ovix::text {
namespace {

const std::string kAcuteE = "e\xCC\x81";                          // e + U+0301
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";     // two regional indicators
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // man ZWJ woman ZWJ girl
const std::string kThumbsToned = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone
const std::string kHangul = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";  // conjoining jamo, one syllable

// The boundaries ICU gives for the whole text at once, the reference for the mixed walk.
std::vector<std::size_t> icu_boundaries(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  bi->setText(&ut, status);
  std::vector<std::size_t> out;
  for (int32_t b = bi->first(); b != icu::BreakIterator::DONE; b = bi->next()) {
    out.push_back(static_cast<std::size_t>(b));
  }
  utext_close(&ut);
  return out;
}

TEST(Graphemes, CountsWhatAReaderSees) {
  struct Case {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\r\nb", 3},
      {"\r\r\n\n", 3},
      {kAcuteE, 1},
      {"caf" + kAcuteE, 4},
      {kFlag + kFlag, 2},
      {kFamily, 1},
      {kThumbsToned + "!", 2},
      {kHangul, 1},
      {"x\xFF" "y", 3},  // an ill-formed byte is a character of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grapheme_count(c.text), c.count) << testing::PrintToString(c.text);
    EXPECT_EQ(grapheme_boundaries(c.text), icu_boundaries(c.text)) << testing::PrintToString(c.text);
  }
}

// The byte walk over ASCII stretches must hand over to ICU and back without moving a boundary,
// wherever the non-ASCII pieces fall: next to CR LF, controls, marks that join the ASCII letter
// before them, and sequences whose rules look further back.
TEST(Graphemes, MixedTextsAgreeWithICUEverywhere) {
  const std::vector<std::string> pieces = {
      "a", "Z", " ", "\r", "\n", "\r\n", "\t", "\x7F", kAcuteE, "\xCC\x81", "\xE2\x80\x8D",
      kFlag, "\xF0\x9F\x87\xAB", kFamily, kThumbsToned, "\xF0\x9F\x8F\xBD", kHangul,
      "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",  // Devanagari conjunct
      "\xD8\x80",                              // Arabic number sign (Prepend)
      "\xE0\xB5\x8E",                          // Malayalam dot reph (Prepend, a letter)
      "\xC3\xA9", "\xFF", "\xE2\x82",
  };
  std::mt19937 rng(13);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 12);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    const auto expected = icu_boundaries(text);
    ASSERT_EQ(grapheme_boundaries(text), expected) << testing::PrintToString(text);
    ASSERT_EQ(grapheme_count(text), expected.size() - 1);
    for (std::size_t n = 0; n < expected.size(); ++n) {
      ASSERT_EQ(grapheme_prefix(text, n).size(), expected[n]) << testing::PrintToString(text);
    }
  }
}

TEST(Graphemes, PrefixSuffixAndCut) {
  const std::string text = "ab" + kAcuteE + kFlag + "c";
  EXPECT_EQ(grapheme_prefix(text, 0), "");
  EXPECT_EQ(grapheme_prefix(text, 3), "ab" + kAcuteE);
  EXPECT_EQ(grapheme_prefix(text, 99), text);
  EXPECT_EQ(grapheme_suffix(text, 2), kFlag + "c");
  EXPECT_EQ(grapheme_suffix(text, 0), "");
  EXPECT_EQ(grapheme_suffix(text, 99), text);

  const GraphemeCut cut = grapheme_cut(text, 3);
  EXPECT_EQ(cut.head, "ab" + kAcuteE);
  EXPECT_EQ(cut.count, 5u);
  EXPECT_EQ(grapheme_cut(text, 0).head, "");
  EXPECT_EQ(grapheme_cut("ab", 5).head, "ab");

  EXPECT_TRUE(is_grapheme_boundary(text, 2));
  EXPECT_FALSE(is_grapheme_boundary(text, 3));  // between e and its accent
  EXPECT_TRUE(is_grapheme_boundary(text, 0));
  EXPECT_TRUE(is_grapheme_boundary(text, text.size()));

  const std::string mixed = "a" + kFamily + "\r\n";
  const auto chars = graphemes(mixed);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[1], kFamily);
  EXPECT_EQ(chars[2], "\r\n");
}

TEST(Graphemes, ClipEndsInAMarkAndKeepsTheLimit) {
  EXPECT_EQ(grapheme_clip("abcdef", 6), "abcdef");
  EXPECT_EQ(grapheme_clip("abcdefg", 6), "abcde\u2026");
  EXPECT_EQ(grapheme_clip(std::string(3, 'x') + kFamily + kFamily, 4), "xxx\u2026");
  EXPECT_EQ(grapheme_clip(kFamily + kFamily + kFamily, 3), kFamily + kFamily + kFamily);
  EXPECT_EQ(grapheme_clip(kFamily + kFamily + kFamily, 2), kFamily + "\u2026");
  EXPECT_EQ(grapheme_clip("abc", 0), "");
  EXPECT_EQ(grapheme_clip("abc", 1), "\u2026");
}

TEST(Graphemes, HasAtLeastCountsCharactersNotBytes) {
  EXPECT_TRUE(has_graphemes("", 0));
  EXPECT_TRUE(has_graphemes("abc", 3));
  EXPECT_FALSE(has_graphemes("abc", 4));
  EXPECT_FALSE(has_graphemes(kFamily + kFamily, 3));  // many bytes, two characters
  EXPECT_TRUE(has_graphemes(kFamily + kFamily, 2));
  EXPECT_FALSE(has_graphemes("ab\r\n", 4));
}

TEST(Graphemes, LongAsciiStretchesAreWalkedInBlocksWithTheSameBoundaries) {
  // CR LF and a combining accent placed across the edges of the byte walk's 4096-byte blocks.
  for (std::size_t lead : {4094u, 4095u, 4096u, 8191u}) {
    const std::string a(lead, 'a');
    EXPECT_EQ(grapheme_count(a + "\r\n" + std::string(5000, 'b')), lead + 1 + 5000) << lead;
    EXPECT_EQ(grapheme_count(a + "e\u0301" + std::string(5000, 'b')), lead + 1 + 5000) << lead;
    EXPECT_EQ(grapheme_count(a + "\r\ne\u0301z"), lead + 3) << lead;
    EXPECT_EQ(grapheme_prefix(a + "e\u0301z", lead + 1), a + "e\u0301") << lead;
  }
}

TEST(Graphemes, WalkGivesTheSameCharactersAndStopsWhenAsked) {
  const std::string text = "a" + kFamily + "e\u0301\r\nz";
  std::vector<std::string_view> walked;
  for_each_grapheme(text, [&](std::string_view c) {
    walked.push_back(c);
    return true;
  });
  EXPECT_EQ(walked, graphemes(text));
  walked.clear();
  for_each_grapheme(text, [&](std::string_view c) {
    walked.push_back(c);
    return walked.size() < 2;
  });
  EXPECT_EQ(walked, (std::vector<std::string_view>{"a", kFamily}));
}

}  // namespace
}  // namespace ovix::text
