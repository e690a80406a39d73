/*
 * Tests two three-way name comparisons, both blind to case: one goes character by character, the
 * other reads runs of digits as numbers. The checks look at the sign of the result and at whole
 * sorted lists.
 */
#include "base/text/collate.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

// Takes either comparison as a function pointer. The sort is stable, so names that compare as 0
// keep their input order and the expected lists are unambiguous.
std::vector<std::string> sorted(std::vector<std::string> names, int (*compare)(std::string_view, std::string_view)) {
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
  return names;
}

TEST(Collate, IgnoringCase) {
  EXPECT_EQ(compare_ignoring_case("apple", "Apple"), 0);
  EXPECT_LT(compare_ignoring_case("apple", "Banana"), 0);
  EXPECT_LT(compare_ignoring_case("e", "\xC3\xA9"), 0);  // e < é
  EXPECT_LT(compare_ignoring_case("\xC3\xA9", "f"), 0);  // é < f
  // Here '2' is compared with '1', which puts file2 after file10; compare_standard compares 2 with
  // 10 and gives the reverse.
  EXPECT_GT(compare_ignoring_case("file2", "file10"), 0);
  // Equal names keep their order in a stable sort.
  EXPECT_EQ(sorted({"b", "B", "a", "A"}, compare_ignoring_case),
            (std::vector<std::string>{"a", "A", "b", "B"}));
}

TEST(Collate, StandardOrderReadsNumbers) {
  EXPECT_LT(compare_standard("file2", "file10"), 0);
  EXPECT_EQ(compare_standard("File2", "file2"), 0);
  EXPECT_EQ(sorted({"img12.png", "IMG2.png", "img1.png", "readme", "Img10.png"}, compare_standard),
            (std::vector<std::string>{"img1.png", "IMG2.png", "Img10.png", "img12.png", "readme"}));
  EXPECT_LT(compare_standard("a\xFF", "b"), 0);  // an ill-formed byte still sorts
}

}  // namespace
}  // namespace ovix::text
