/*
 * Checks conversions and arithmetic on int64 that stop at the nearest limit where plain C++ would
 * overflow. Doubles are cut toward zero, and NaN counts as 0.
 */
#include "base/saturating.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ovix::saturating_test {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Saturating, DoublesClampAndNanIsZero) {
  // Near 2^63 doubles below it lie 1024 apart, so the largest that fits is 2^63 - 1024; 2^63
  // itself must clamp, as a plain cast of it is undefined.
  struct Case {
    double in;
    int64_t want;
  } cases[] = {
      {0.0, 0},
      {41.9, 41},
      {-41.9, -41},
      {1e300, kMax},
      {-1e300, kMin},
      {INFINITY, kMax},
      {-INFINITY, kMin},
      {NAN, 0},
      {9223372036854775808.0, kMax},    // 2^63: one past the largest int64
      {-9223372036854775808.0, kMin},   // -2^63 is exactly the smallest
      {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_int(c.in), c.want) << c.in;
}

TEST(Saturating, DoublesClampIntoACallersRange) {
  EXPECT_EQ(saturating_int(1e12, 0, 100), 100);
  EXPECT_EQ(saturating_int(-5, 0, 100), 0);
  // NaN becomes 0 and is then clamped, so a range from 1 to 100 gives 1.
  EXPECT_EQ(saturating_int(NAN, 1, 100), 1);
  EXPECT_EQ(saturating_int(50.5, 0, 100), 50);
}

TEST(Saturating, ArithmeticClampsInsteadOfWrapping) {
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_add(40, 2), 42);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(kMax, -1), kMax);
  // The exact result is 2^63, one above kMax. Negating kMin first and then adding would already
  // overflow.
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
  EXPECT_EQ(saturating_sub(50, 8), 42);
  EXPECT_EQ(saturating_mul(kMax, 2), kMax);
  // The sign of the exact product chooses the limit: here it is negative, and for kMin times -1
  // positive.
  EXPECT_EQ(saturating_mul(kMax, -2), kMin);
  EXPECT_EQ(saturating_mul(kMin, -1), kMax);
  EXPECT_EQ(saturating_mul(-6, -7), 42);
}

}  // namespace
}  // namespace ovix::saturating_test
