#include "core/desk/placement.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using Slots = std::map<uint32_t, Rect>;

TEST(Placement, ChooseTarget) {
  const Slots slots{{5, {0, 0, 400, 900}}, {3, {400, 0, 800, 450}}, {9, {400, 450, 800, 450}},
                    {7, {1200, 0, 300, 900}}};
  const struct {
    const char* name;
    std::optional<uint32_t> focused;
    std::optional<double> minW, minH;
    bool tall;
    std::optional<uint32_t> target;
  } cases[] = {
      {"largest, ties to the smallest id", {}, {}, {}, false, 3},
      {"focused wins", 7, {}, {}, false, 7},
      {"focused that is no candidate is ignored", 7, 500.0, {}, false, 3},
      {"minimum width", {}, {}, 900.0, false, 5},
      {"no slot meets the minimum: all again", {}, 5000.0, {}, false, 3},
      {"tall: highest, then largest", {}, {}, {}, true, 5},
      {"tall ignores focus", 3, {}, {}, true, 5},
      {"tall among candidates", {}, 500.0, {}, true, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Placement::chooseTarget(slots, c.focused, c.minW, c.minH, c.tall), c.target)
        << c.name;
  }
  EXPECT_EQ(Placement::chooseTarget({}, 1, {}, {}, false), std::nullopt);
  // Two slots of equal height: the larger area wins.
  EXPECT_EQ(Placement::chooseTarget({{1, {0, 0, 300, 900}}, {2, {0, 0, 600, 900}}}, {}, {}, {},
                                    true),
            2u);
}

TEST(Placement, SwapCandidate) {
  const Rect slot{0, 0, 300, 400};  // held by window 1, which needs 700 x 600
  const Slots slots{{1, slot}, {2, {300, 0, 700, 600}}, {3, {1000, 0, 699, 599}},
                    {4, {0, 400, 1000, 800}}, {5, {1700, 0, 698.5, 600}}};
  // Windows 2 and 3 have room for the need (3 within the point of slack); the smaller slot wins.
  EXPECT_EQ(Placement::swapCandidate(1, 700, 600, slot, slots, {}), 3u);
  // A window whose own minimum does not fit the refused slot is passed over.
  using Mins = std::map<uint32_t, Placement::MinSize>;
  const auto swap = [&](const Mins& mins) {
    return Placement::swapCandidate(1, 700, 600, slot, slots, mins);
  };
  EXPECT_EQ(swap(Mins{{3, {302, 0}}}), 2u);
  EXPECT_EQ(swap(Mins{{2, {400, 100}}, {3, {301, 401}}}), 3u);
  EXPECT_EQ(swap(Mins{{2, {400, 100}}, {3, {302, 0}}}), 4u);
  // Never the refusing window itself, however well its slot fits.
  EXPECT_EQ(Placement::swapCandidate(4, 100, 100, {0, 0, 1000, 800}, {{4, {0, 0, 1000, 800}}}, {}),
            std::nullopt);
}

TEST(Placement, NeedsCentre) {
  EXPECT_FALSE(Placement::needsCentre(499, 500));
  EXPECT_TRUE(Placement::needsCentre(498.5, 500));
  EXPECT_FALSE(Placement::needsCentre(100, std::nullopt));
}

TEST(Park, DriftAndOnScreenShare) {
  const Rect visible{0, 0, 1000, 800};
  EXPECT_EQ(Park::onScreenFraction({900, 0, 200, 100}, visible), 0.5);
  EXPECT_EQ(Park::onScreenFraction({2000, 0, 200, 100}, visible), 0);
  EXPECT_EQ(Park::onScreenFraction({0, 0, 0, 100}, visible), 0);
  EXPECT_TRUE(Park::hasDrifted({900, 0, 200, 100}, visible));
  EXPECT_FALSE(Park::hasDrifted({950, 0, 200, 100}, visible));  // exactly a quarter
  EXPECT_FALSE(Park::hasDrifted({10, 10, 0, 0}, visible));
}

TEST(FrameRead, KeepsOnlyListedWindowsWithinGrace) {
  EXPECT_TRUE(FrameRead::keeps(true, false, 5.9));
  EXPECT_FALSE(FrameRead::keeps(true, false, 6));
  EXPECT_TRUE(FrameRead::keeps(true, true, 100));
  EXPECT_FALSE(FrameRead::keeps(false, true, 0));
}

}  // namespace
}  // namespace mox
