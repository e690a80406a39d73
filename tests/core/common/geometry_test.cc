/*
 * Pins the arithmetic of the layout types: rectangles, gap scales, rails, arrangements and layout
 * kinds. Arrangement::make() insets an area by the outer gap to get the tile area and by half of
 * it for the outer rail, then extends rails that end on the tile edge. Expected values are mostly
 * compared exactly, so a change of tolerance or rounding shows up here.
 */
#include "core/common/geometry.h"

#include <cmath>

#include <gtest/gtest.h>

namespace mox {
namespace {

// The four insets go left, top, right, bottom: 100 wide less 1 and 3 gives 96, and 50 high less 2
// and 4 gives 44. With an inset of 6 on a size of 10 the result would be -2, so it becomes 0 while
// the origin still moves to 6.
TEST(Rect, InsetFloorsTheSizeButStillMovesTheOrigin) {
  EXPECT_EQ((Rect{0, 0, 10, 10}).inset(6), (Rect{6, 6, 0, 0}));
  EXPECT_EQ((Rect{0, 0, 10, 10}).inset(2, 0, 20, 0), (Rect{2, 0, 0, 10}));
  EXPECT_EQ((Rect{5, 5, 100, 50}).inset(1, 2, 3, 4), (Rect{6, 7, 96, 44}));
  // A size that is not a number floors at 0 too.
  EXPECT_EQ((Rect{0, 0, NAN, 10}).inset(1), (Rect{1, 1, 0, 8}));
  // The floor applies even when nothing is inset, so a negative size does not survive the call.
  EXPECT_EQ((Rect{0, 0, -10, -10}).inset(0), (Rect{0, 0, 0, 0}));
}

// contains() counts all four edges as inside, so a point on a shared edge lies in both neighbours.
// intersects(), tested next, does not count a shared edge.
TEST(Rect, EdgesAndMidpoints) {
  const Rect r{10, 20, 100, 50};
  EXPECT_EQ(r.maxX(), 110);
  EXPECT_EQ(r.maxY(), 70);
  EXPECT_EQ(r.midX(), 60);
  EXPECT_EQ(r.midY(), 45);
  EXPECT_TRUE(r.contains({10, 20}));
  EXPECT_TRUE(r.contains({110, 70}));
  EXPECT_FALSE(r.contains({110.001, 70}));
  EXPECT_FALSE(r.contains({10, 19.999}));
}

TEST(Rect, SharingAnEdgeIsNotIntersecting) {
  const Rect a{0, 0, 100, 100};
  EXPECT_FALSE(a.intersects({100, 0, 50, 100}));
  EXPECT_FALSE(a.intersects({100, 100, 5, 5}));  // a corner
  EXPECT_TRUE(a.intersects({99.5, 0, 50, 100}));
  EXPECT_TRUE(a.intersects({10, 10, 1, 1}));
}

TEST(GapScale, CyclesAndReadsItsRawValuesExactly) {
  GapScale s = GapScale::full;
  cycle(s);
  EXPECT_EQ(s, GapScale::half);
  cycle(s);
  EXPECT_EQ(s, GapScale::off);
  cycle(s);
  EXPECT_EQ(s, GapScale::full);

  for (GapScale g : kAllGapScales) EXPECT_EQ(gapScaleFromRaw(rawValue(g)), g);
  EXPECT_EQ(gapScaleFromRaw("Half"), std::nullopt);
  EXPECT_EQ(gapScaleFromRaw(""), std::nullopt);

  // The scale applies to the inner and the outer gap alike: half of 9 and 18 is 4.5 and 9, with no
  // rounding to whole points.
  EXPECT_EQ(applied(GapScale::half, 9, 18), (Gaps{4.5, 9}));
  EXPECT_EQ(applied(GapScale::full, 9, 18), (Gaps{9, 18}));
  EXPECT_EQ(applied(GapScale::off, 9, 18), Gaps::zero());
  EXPECT_EQ(suffix(GapScale::full), "");
  // The suffix brings its own leading space, and full gaps give an empty one, so it can be
  // appended to a label as it is.
  EXPECT_EQ(suffix(GapScale::half), " \xC2\xB7HALF");
  EXPECT_EQ(suffix(GapScale::off), " \xC2\xB7NOGAP");
  EXPECT_TRUE(railsVisible(GapScale::half));
  EXPECT_FALSE(railsVisible(GapScale::off));
}

TEST(Rail, HorizontalWithinAThousandthAndItsMiddle) {
  const Rail r{{0, 10}, {100, 10.0005}, Rail::Kind::split, 3};
  EXPECT_TRUE(r.isHorizontal());
  EXPECT_FALSE((Rail{{0, 10}, {100, 10.002}, Rail::Kind::split, 3}.isHorizontal()));
  EXPECT_EQ((Rail{{0, 0}, {100, 50}, Rail::Kind::split, 1}.mid()), (Point{50, 25}));
}

// An outer gap of 20 puts the tile area at 20 to 780 across and 20 to 500 down. A rail end on that
// edge moves out by half the gap, from 20 to 10 or from 500 to 510. Whether the rail is horizontal
// decides which coordinate is tested and moved.
TEST(Arrangement, RailEndsOnTheTileEdgeReachIntoTheOuterGap) {
  const Rect area{0, 0, 800, 520};
  const Gaps gaps{5, 20};
  struct Case {
    Rail in;
    Point from, to;
  } cases[] = {
      // Vertical, touching top and bottom of the tile area (y 20 and 500).
      {{{100, 20}, {100, 500}, Rail::Kind::split, 1}, {100, 10}, {100, 510}},
      // Ending inside the area keeps that end.
      {{{100, 20}, {100, 400}, Rail::Kind::split, 1}, {100, 10}, {100, 400}},
      // Within 0.5 of the edge still counts.
      {{{100, 20.4}, {100, 499.6}, Rail::Kind::split, 1}, {100, 20.4 - 10}, {100, 499.6 + 10}},
      // Ends 0.0005 apart in y: horizontal, so its x ends move (tile x 20 to 780).
      {{{20, 200}, {780, 200.0005}, Rail::Kind::split, 2}, {10, 200}, {790, 200.0005}},
  };
  for (const auto& c : cases) {
    const Arrangement a = Arrangement::make(area, gaps, {}, {c.in});
    ASSERT_EQ(a.rails.size(), 1u);
    EXPECT_EQ(a.rails[0].from, c.from) << c.in;
    EXPECT_EQ(a.rails[0].to, c.to) << c.in;
    EXPECT_EQ(a.rails[0].tag, c.in.tag);
  }
  const Arrangement a = Arrangement::make(area, gaps, {{7, Rect{1, 2, 3, 4}}}, {});
  EXPECT_EQ(a.tileArea, (Rect{20, 20, 760, 480}));
  EXPECT_EQ(a.outerRail, (Rect{10, 10, 780, 500}));
  // Frames are passed through as given; this one lies outside the tile area and is not moved or
  // clipped.
  EXPECT_EQ(a.frames.at(7), (Rect{1, 2, 3, 4}));
}

TEST(Arrangement, NarrowAreasFloorAtZero) {
  // Narrower than twice the outer gap: no tile width; narrower than the gap: no outer rail.
  EXPECT_EQ(Arrangement::make({0, 0, 30, 100}, {0, 20}, {}, {}).tileArea.w, 0);
  // The outer rail loses half the gap on each side, 30 - 10 - 10 = 10, so it can still have a
  // width where the tiles have none.
  EXPECT_EQ(Arrangement::make({0, 0, 30, 100}, {0, 20}, {}, {}).outerRail.w, 10);
  EXPECT_EQ(Arrangement::make({0, 0, 15, 100}, {0, 20}, {}, {}).outerRail.w, 0);
}

// A side on the container's edge stays put and each other side gives up the full gap. The second
// tile touches only the left edge, so its top, right and bottom move: y 110, width 290, height
// 180. Two neighbours therefore end up twice the gap apart.
TEST(ApplyInnerGap, OnlyInnerSidesLoseTheGap) {
  const Rect c{0, 0, 1000, 600};
  EXPECT_EQ(applyInnerGap(c, c, 10), c);
  EXPECT_EQ(applyInnerGap({0, 100, 300, 200}, c, 10), (Rect{0, 110, 290, 180}));
  EXPECT_EQ(applyInnerGap({500, 0, 500, 600}, c, 10), (Rect{510, 0, 490, 600}));
  // Within half a point of the edge counts as on it; a tile thinner than the gaps floors.
  EXPECT_EQ(applyInnerGap({0.4, 0, 500, 599.7}, c, 10), (Rect{0.4, 0, 490, 599.7}));
  // Both sides are inner, and 15 - 20 floors at 0 while the origin still moves by 10.
  EXPECT_EQ(applyInnerGap({400, 100, 15, 15}, c, 10), (Rect{410, 110, 0, 0}));
}

TEST(LayoutKind, LabelsAndNext) {
  EXPECT_EQ(next(LayoutKind::masterCenter), LayoutKind::dwindle);
  EXPECT_EQ(next(LayoutKind::dwindle), LayoutKind::masterCenter);
  // The literal is split before the C, which is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(label(LayoutKind::masterCenter), "MASTER\xC2\xB7" "C");
  EXPECT_EQ(label(LayoutKind::dwindle), "DWINDLE");
  EXPECT_EQ(layoutKindFromRaw("masterCenter"), LayoutKind::masterCenter);
  EXPECT_EQ(layoutKindFromRaw("dwindle"), LayoutKind::dwindle);
  EXPECT_EQ(layoutKindFromRaw("mastercenter"), std::nullopt);
}

}  // namespace
}  // namespace mox
