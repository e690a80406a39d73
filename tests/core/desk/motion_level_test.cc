/*
 * Covers parsing a motion level from text, its titles, and the rule for when animation settles
 * after a change. Parsing user text is lenient about case and short forms, while the raw value
 * must match exactly. Settling compares the elapsed seconds with the level's own limit, which the
 * high level does not have.
 */
#include "core/desk/motion_level.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox {
namespace {

TEST(MotionLevel, ParsesWords) {
  // Case is ignored but surrounding spaces are not, so " low" yields no level.
  const struct {
    const char* word;
    std::optional<MotionLevel> level;
  } cases[] = {
      {"low", MotionLevel::low},       {"LO", MotionLevel::low},
      {"medium", MotionLevel::medium}, {"Med", MotionLevel::medium},
      {"MID", MotionLevel::medium},    {"high", MotionLevel::high},
      {"Hi", MotionLevel::high},       {" low", std::nullopt},
      {"low ", std::nullopt},          {"off", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseMotionLevel(c.word), c.level) << c.word;
  for (MotionLevel level : kAllMotionLevels) EXPECT_EQ(motionLevelFromRaw(rawValue(level)), level);
  EXPECT_EQ(motionLevelFromRaw("Low"), std::nullopt);
  EXPECT_EQ(kDefaultMotionLevel, MotionLevel::medium);
}

TEST(MotionLevel, TitlesAndSettling) {
  EXPECT_EQ(title(MotionLevel::low),
            "Low \u2014 still at rest; changes apply without looping motion");
  EXPECT_EQ(title(MotionLevel::medium),
            "Medium \u2014 animates ~10 s after a change, then settles");
  EXPECT_EQ(title(MotionLevel::high),
            "High \u2014 always in motion (costs the most WindowServer CPU)");
  EXPECT_EQ(settleAfter(MotionLevel::low), 0.0);
  EXPECT_EQ(settleAfter(MotionLevel::medium), 10.0);
  EXPECT_EQ(settleAfter(MotionLevel::high), std::nullopt);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limit itself counts as settled: medium settles at 10 but not at 9.9. Low has a limit of 0,
  // so 0 settles and -1 does not. NaN never settles, even for low.
  const struct {
    MotionLevel level;
    double since;
    bool settle;
  } cases[] = {
      {MotionLevel::medium, 9.9, false}, {MotionLevel::low, 9.9, true},
      {MotionLevel::medium, 10, true},   {MotionLevel::high, 1000, false},
      {MotionLevel::low, 0, true},       {MotionLevel::low, -1, false},
      {MotionLevel::low, nan, false},    {MotionLevel::medium, nan, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldSettle(c.level, c.since), c.settle) << rawValue(c.level) << " " << c.since;
  }
}

}  // namespace
}  // namespace mox
