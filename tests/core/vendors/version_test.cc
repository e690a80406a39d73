/*
 * Pins down SemVer::newer, a strict ordering of dotted version texts. A table fixes exact answers
 * for missing numbers, signs and parts that are no number, and a second test pairs odd texts to
 * check that the order never contradicts itself.
 */
#include "core/vendors/version.h"

#include <gtest/gtest.h>

#include <string>

namespace mox {
namespace {

// As numbers 10 beats 9, so "1.10" is newer than "1.9". A missing, unreadable or overflowing
// number counts as 0: "1.2.1" beats "1.2.3-beta".
TEST(SemVerNewer, ComparesNumberByNumber) {
  struct Case {
    const char* candidate;
    const char* than;
    bool want;
  } cases[] = {
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"2.0", "2.0.0", false},
      {"2.0.0", "2.0", false},
      {"1.2.1", "1.2", true},
      {"1.2", "1.2.1", false},
      {"3.4.5", "3.4.5", false},
      {"1.2.3-beta", "1.2.0", false},
      {"1.2.1", "1.2.3-beta", true},
      {"v2.0", "1.0", false},
      {"", "0", false},
      {"", "1.0", false},
      {"...", "0", false},
      {"0.0.1", "", true},
      {"0.0.1", "..", true},
      {"1.-1", "1.0", false},
      {"1.0", "1.-1", true},
      {"1.+2", "1.1", true},
      {"1..2", "1.2", false},
      {".1.2.", "1.1", true},
      {"1. 2", "1.1", false},
      {"1.99999999999999999999", "1.1", false},
      {"1.9223372036854775807", "1.9223372036854775806", true},
      {"1.-9223372036854775808", "1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SemVer::newer(c.candidate, c.than), c.want)
        << "'" << c.candidate << "' newer than '" << c.than << "'";
  }
}

TEST(SemVerNewer, OddTextsNeverCrash) {
  // The length 4 keeps the NUL byte and ".2" in the string.
  const std::string odd[] = {std::string("1\0.2", 4), "\xff\xfe.3", "-", "+", "1e3.2", "0x10"};
  for (const std::string& a : odd) {
    for (const std::string& b : odd) {
      EXPECT_FALSE(SemVer::newer(a, a));
      EXPECT_FALSE(SemVer::newer(a, b) && SemVer::newer(b, a));
    }
  }
}

}  // namespace
}  // namespace mox
