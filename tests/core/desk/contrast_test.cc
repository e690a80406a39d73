/*
 * Pins the sRGB luminance curve, the contrast ratio built on it, and the two choices that rest on
 * that ratio, text colour and accent.
 */
#include "core/desk/contrast.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(Contrast, LuminanceAndRatio) {
  EXPECT_EQ(Contrast::luminance(1, 1, 1), 1);
  EXPECT_EQ(Contrast::luminance(0, 0, 0), 0);
  EXPECT_NEAR(Contrast::luminance(1, 0, 0), 0.2126, 1e-12);
  // 0.04045 still belongs to the straight part of the curve.
  EXPECT_NEAR(Contrast::luminance(0.04045, 0.04045, 0.04045), 0.04045 / 12.92, 1e-15);
  EXPECT_NEAR(Contrast::luminance(0.5, 0.5, 0.5), 0.21404114, 1e-8);
  // (1 + 0.05) / (0 + 0.05) = 21, whichever argument comes first.
  EXPECT_EQ(Contrast::ratio(1, 0), 21);
  EXPECT_EQ(Contrast::ratio(0, 1), 21);
  EXPECT_EQ(Contrast::ratio(0.3, 0.3), 1);
}

TEST(Contrast, DarkOrLightText) {
  EXPECT_TRUE(Contrast::prefersDark(1, 0, 1, Contrast::aa));
  EXPECT_FALSE(Contrast::prefersDark(0, 0, 1, Contrast::aa));
  // Neither reaches the floor: the better one wins, a tie going to dark.
  EXPECT_TRUE(Contrast::prefersDark(0.2, 0.05, 0.45, 7));   // 2.5 against 2
  EXPECT_FALSE(Contrast::prefersDark(0.2, 0.1, 0.7, 7));    // 1.67 against 3
  EXPECT_TRUE(Contrast::prefersDark(0.2, 0.075, 0.45, 7));  // 2 against 2
}

TEST(Contrast, PickAccent) {
  EXPECT_EQ(Contrast::pick(1, {0.9, 0.1, 0.1}, 4.5), 1u);
  // The highest ratio wins, not the first to pass: 1.05 / 0.10 = 10.5 beats 1.05 / 0.15 = 7.
  EXPECT_EQ(Contrast::pick(1, {0.9, 0.1, 0.05}, 4.5), 2u);
  EXPECT_EQ(Contrast::pick(1, {0.9, 0.5}, 4.5), std::nullopt);
  EXPECT_EQ(Contrast::pick(1, {}, 4.5), std::nullopt);
}

}  // namespace
}  // namespace mox
