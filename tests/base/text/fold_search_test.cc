#include "base/text/fold_search.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

const std::string kEAcute = "\xC3\xA9";            // é
const std::string kEAcuteDecomposed = "e\xCC\x81";  // e + U+0301
const std::string kAUmlautCapital = "\xC3\x84";     // Ä

TEST(FoldSearch, Folding) {
  EXPECT_EQ(fold(kAUmlautCapital, kIgnoreCaseAndDiacritics), "a");
  EXPECT_EQ(fold(kAUmlautCapital, kIgnoreCase), "\xC3\xA4");
  EXPECT_EQ(fold("\xC3\x89T\xC3\x89", kIgnoreCaseAndDiacritics), "ete");
  EXPECT_EQ(fold("Stra\xC3\x9F" "e", kIgnoreCase), "strasse");
  EXPECT_EQ(fold("ABC", FoldOptions{}), "ABC");
  EXPECT_TRUE(equal_folded("caf" + kEAcute, "CAF" + kEAcuteDecomposed, kIgnoreCase));
  EXPECT_FALSE(equal_folded("cafe", "caf" + kEAcute, kIgnoreCase));
  EXPECT_TRUE(equal_folded("CAFE", "caf" + kEAcute, kIgnoreCaseAndDiacritics));
  // Marks in either canonical order fold alike.
  EXPECT_TRUE(equal_folded("a\xCC\xA3\xCC\x81", "a\xCC\x81\xCC\xA3", kIgnoreCase));
}

TEST(FoldSearch, FindsWholeCharactersOfTheOriginal) {
  struct Case {
    std::string text, needle;
    FoldOptions options;
    Direction direction;
    std::optional<TextRange> found;
  } cases[] = {
      {"Hello World", "world", kIgnoreCase, Direction::forward, TextRange{6, 11}},
      {"Hello World", "world", FoldOptions{}, Direction::forward, std::nullopt},
      {"a b A B", "a", kIgnoreCase, Direction::backward, TextRange{4, 5}},
      {"die Stra\xC3\x9F" "e", "STRASSE", kIgnoreCase, Direction::forward, TextRange{4, 11}},
      // "ss" does not match half of the two letters a "ß" folds to.
      {"\xC3\x9F", "s", kIgnoreCase, Direction::forward, std::nullopt},
      // Ignoring case only, "e" is no match inside an accented e, either way it is written.
      {"caf" + kEAcute, "cafe", kIgnoreCase, Direction::forward, std::nullopt},
      {"caf" + kEAcuteDecomposed, "cafe", kIgnoreCase, Direction::forward, std::nullopt},
      {"caf" + kEAcuteDecomposed, "CAF" + kEAcute, kIgnoreCase, Direction::forward, TextRange{0, 6}},
      // Ignoring diacritics too, the match takes the accent with it.
      {"un caf" + kEAcute + "!", "CAFE", kIgnoreCaseAndDiacritics, Direction::forward, TextRange{3, 8}},
      {"un caf" + kEAcuteDecomposed + "!", "cafe", kIgnoreCaseAndDiacritics, Direction::forward, TextRange{3, 9}},
      {"x" + kAUmlautCapital + "y", "xay", kIgnoreCaseAndDiacritics, Direction::forward, TextRange{0, 4}},
      {"abc", "", kIgnoreCase, Direction::forward, std::nullopt},
      {"abc", "\xCC\x81", kIgnoreCaseAndDiacritics, Direction::forward, std::nullopt},
      {"", "a", kIgnoreCase, Direction::forward, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_folded(c.text, c.needle, c.options, c.direction), c.found)
        << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.needle);
  }
  EXPECT_TRUE(contains_folded("SELECT A MODEL", "select a", kIgnoreCase));
}

}  // namespace
}  // namespace ovix::text
