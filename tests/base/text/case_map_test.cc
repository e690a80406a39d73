/*
 * Checks case mapping on UTF-8 literals: whole strings go through to_upper, to_lower and
 * fold_case, while single scalars go through simple_upper and simple_lower, which give one scalar
 * back, and upper_of, which gives a string and so can grow.
 */
#include "base/text/case_map.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(CaseMap, FullMappingsWithoutLocale) {
  // Lowering and folding differ where a letter has several forms: ß stays ß in lower case but
  // folds to "ss", and a final sigma folds to the plain one.
  struct Case {
    std::string in, upper, lower, folded;
  } cases[] = {
      {"Hello, World 42", "HELLO, WORLD 42", "hello, world 42", "hello, world 42"},
      {"stra\xC3\x9F" "e", "STRASSE", "stra\xC3\x9F" "e", "strasse"},
      {"\xC5\x89", "\xCA\xBCN", "\xC5\x89", "\xCA\xBCn"},               // ŉ
      {"\xC4\xB0", "\xC4\xB0", "i\xCC\x87", "i\xCC\x87"},               // İ (no Turkish rules)
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCE\xA3\xCE\x91\xCE\xA3",          // ΣΑΣ: final sigma
       "\xCF\x83\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"webapp.qiv-12", "WEBAPP.QIV-12", "webapp.qiv-12", "webapp.qiv-12"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(fold_case(c.in), c.folded) << c.in;
  }
}

TEST(CaseMap, IllFormedBytesComeOutAsReplacementCharacters) {
  EXPECT_EQ(to_upper("a\xFF\xC3\xA9"), "A\xEF\xBF\xBD\xC3\x89");
  // The cut three-byte sequence E2 82 becomes one U+FFFD for both bytes, and the B after it is
  // still mapped. The literal is split because "\x82B" would read as one longer hex escape.
  EXPECT_EQ(to_lower("\xE2\x82" "B"), "\xEF\xBF\xBD" "b");
}

TEST(CaseMap, SingleScalars) {
  EXPECT_EQ(simple_upper(U'a'), U'A');
  EXPECT_EQ(simple_upper(0xDF), 0xDFu);  // ß has no one-scalar upper case
  EXPECT_EQ(simple_lower(0x130), U'i');
  EXPECT_EQ(simple_upper(U'1'), U'1');
  EXPECT_EQ(upper_of(0xDF), "SS");
  EXPECT_EQ(upper_of(U'q'), "Q");
  EXPECT_EQ(upper_of(0xD800), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ovix::text
