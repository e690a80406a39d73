/*
 * Tests the Unicode normal forms and the comparisons built on them, using two spellings of one
 * word that differ in bytes but not in meaning.
 */
#include "base/text/normalize.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

// Five bytes here against six in the decomposed spelling, so a plain string comparison tells them
// apart.
const std::string kComposed = "caf\xC3\xA9";     // café with U+00E9
const std::string kDecomposed = "cafe\xCC\x81";  // café with e + U+0301

TEST(Normalize, Forms) {
  EXPECT_EQ(nfc(kDecomposed), kComposed);
  EXPECT_EQ(nfd(kComposed), kDecomposed);
  EXPECT_EQ(nfc(kComposed), kComposed);
  EXPECT_EQ(nfkc("\xEF\xAC\x81"), "fi");  // the ligature U+FB01
  EXPECT_EQ(nfc("x\xFF"), "x\xEF\xBF\xBD");
  EXPECT_EQ(nfc(""), "");
}

TEST(Normalize, CanonicalOrderSortsByScalarsOfComposedForms) {
  EXPECT_TRUE(canonically_equal(kComposed, kDecomposed));
  EXPECT_FALSE(canonically_equal("cafe", kComposed));
  EXPECT_LT(compare_canonical("B", "a"), 0);          // scalar order, not dictionary order
  // Compared as written, the decomposed e would sort before z; composing first puts U+00E9 there
  // instead.
  EXPECT_LT(compare_canonical("cafz", kDecomposed), 0);  // é (U+00E9) sorts after z
  EXPECT_LT(compare_canonical(kDecomposed, "caf\xC3\xAA"), 0);  // é < ê
  // U+1F600 must follow U+FFFD. Comparing UTF-16 units would reverse them, since its first
  // surrogate is D83D.
  EXPECT_GT(compare_canonical("\xF0\x9F\x98\x80", "\xEF\xBF\xBD"), 0);

  std::vector<std::string> names = {"b", kDecomposed, "a", kComposed, "A"};
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& x, const std::string& y) { return compare_canonical(x, y) < 0; });
  // The two spellings compare as equal, so the stable sort leaves them in input order.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", kDecomposed, kComposed}));
}

}  // namespace
}  // namespace ovix::text
