/*
 * Pins the geometry and the memory of a layout with master windows in the centre and slave windows
 * in columns at both sides. An arrange call splits the order into masters and slaves, deals the
 * slaves right or left, works out widths and heights, and returns frames plus draggable rails. It
 * also stores sides, fractions and lengths in the layout, and a later resize by rail tag works
 * from these, so arrange has to come before a drag. Early tests check the single rules, later ones
 * whole arrangements and extreme input.
 */
#include "core/desk/master_center_layout.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Frames = std::map<uint32_t, Rect>;
using Ids = std::vector<uint32_t>;
constexpr Rail::Kind kMcSplit = Rail::Kind::split;
constexpr int64_t kMcMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Both ends are included, so range(1, 7) holds seven ids; callers pass from no greater than to.
Ids range(uint32_t from, uint32_t to) {
  Ids out(to - from + 1);
  std::iota(out.begin(), out.end(), from);
  return out;
}

// The ranges are 0.05 to 0.95 for mfact, 0.08 to 0.65 for each side fraction and 0.35 to 3 for
// weights. They hold for the constructor and for setWeights as well as for the single setters.
TEST(MasterCenterLayout, SettingsAreClampedOnEveryAssignment) {
  MasterCenterLayout m(1.2);
  EXPECT_EQ(m.mfact(), 0.95);
  m.setMfact(-3);
  EXPECT_EQ(m.mfact(), 0.05);
  m.setLeftFrac(0.9);
  EXPECT_EQ(m.leftFrac(), 0.65);
  m.setRightFrac(0.01);
  EXPECT_EQ(m.rightFrac(), 0.08);
  m.setWeight(1, 5);
  m.setWeight(2, 0.1);
  m.setWeight(3, 1.5);
  EXPECT_EQ(m.weights(), (std::map<uint32_t, double>{{1, 3}, {2, 0.35}, {3, 1.5}}));
  m.resetWeight(1);
  EXPECT_FALSE(m.weights().contains(1));
  // Not-a-number lands on the lower bound, infinities on the nearer one.
  m.setLeftFrac(NAN);
  m.setRightFrac(INFINITY);
  m.setWeights({{4, NAN}, {5, -INFINITY}});
  MasterCenterLayout n(NAN);
  EXPECT_EQ(m.leftFrac(), 0.08);
  EXPECT_EQ(m.rightFrac(), 0.65);
  EXPECT_EQ(m.weights(), (std::map<uint32_t, double>{{4, 0.35}, {5, 0.35}}));
  EXPECT_EQ(n.mfact(), 0.05);
}

// With no centre set, the first window of the order is the only master. Ids in centre that are not
// in the order, like 9 here, are ignored, and slaves keep the order's sequence.
TEST(MasterCenterLayout, MastersAndSlaves) {
  MasterCenterLayout m(0.5);
  EXPECT_EQ(m.masters({4, 5, 6}), Ids{4});
  EXPECT_EQ(m.slaves({4, 5, 6}), (Ids{5, 6}));
  EXPECT_TRUE(m.masters({}).empty());
  m.centre = {6, 9};
  EXPECT_EQ(m.masters({4, 5, 6}), Ids{6});
  EXPECT_EQ(m.slaves({4, 5, 6}), (Ids{4, 5}));
}

// Without both counts the sides are full at four slaves; with both set, at their sum. The list
// passed in includes the master, so five ids mean four slaves.
TEST(MasterCenterLayout, NewWindowsJoinTheCentreOnceBothSidesAreFull) {
  MasterCenterLayout m(0.5);
  EXPECT_FALSE(m.newWindowGoesToCentre({}));
  EXPECT_FALSE(m.newWindowGoesToCentre({1, 2, 3, 4}));    // 3 slaves
  EXPECT_TRUE(m.newWindowGoesToCentre({1, 2, 3, 4, 5}));  // 4 slaves
  m.leftCount = 1;
  EXPECT_TRUE(m.newWindowGoesToCentre({1, 2, 3, 4, 5}));  // one count alone is not honoured
  m.rightCount = 1;
  EXPECT_TRUE(m.newWindowGoesToCentre({1, 2, 3}));
  EXPECT_FALSE(m.newWindowGoesToCentre({1, 2}));
  // Sums of huge counts saturate instead of wrapping to a negative need.
  m.leftCount = kMcMax;
  m.rightCount = kMcMax;
  EXPECT_FALSE(m.newWindowGoesToCentre({1, 2, 3}));
  m.leftCount.reset();
  m.sideCapacity = kMcMax;
  EXPECT_FALSE(m.newWindowGoesToCentre({1, 2, 3}));
}

// A tie goes right, and a side that is one ahead yields to the other: 1:0 goes left, 1:1 goes
// right. One cap alone changes nothing. The last two rows put the extremes on both sides, where a
// plain subtraction of a cap from its count would overflow.
TEST(MasterCenterLayout, JoinsRight) {
  struct Case {
    int64_t right, left;
    std::optional<int64_t> rightCap, leftCap;
    bool want;
  } cases[] = {
      {0, 0, {}, {}, true},        {1, 0, {}, {}, false},       {1, 1, 2, {}, true},
      {0, 0, 1, 1, true},          {1, 0, 1, 1, false},         {0, 1, 1, 1, true},
      {1, 1, 1, 1, true},          {2, 1, 1, 1, false},         {2, 2, 1, 1, true},
      {kMcMax, kMin, kMin, kMcMax, false},                          {kMin, kMcMax, kMcMax, kMin, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MasterCenterLayout::joinsRight(c.right, c.left, c.rightCap, c.leftCap), c.want)
        << c.right << " " << c.left;
  }
}

// Arguments are the slave's index, then the right and the left count. For 3:1 the sides alternate
// until the left is full at index 1, and indexes 2 and 3 fill the right. Past the four places the
// alternation starts again with right, so index 4 goes right and index 5 left.
TEST(MasterCenterLayout, SlaveGoesRightFollowsTheCounts) {
  const bool right3left1[] = {true, false, true, true, true, false};
  for (int64_t i = 0; i < 6; ++i) {
    EXPECT_EQ(MasterCenterLayout::slaveGoesRight(i, 3, 1), right3left1[i]) << i;
  }
  const bool right1left3[] = {true, false, false, false, true, false};
  for (int64_t i = 0; i < 6; ++i) {
    EXPECT_EQ(MasterCenterLayout::slaveGoesRight(i, 1, 3), right1left3[i]) << i;
  }
  // Extreme counts take no undefined arithmetic (the sanitizer build checks it).
  for (int64_t i : {kMin, int64_t{-1}, int64_t{0}, int64_t{7}, kMcMax}) {
    // The results are of no interest here; the calls only have to run without overflow.
    MasterCenterLayout::slaveGoesRight(i, kMcMax, kMin);
    MasterCenterLayout::slaveGoesRight(i, kMin, kMcMax);
    MasterCenterLayout::slaveGoesRight(i, kMin, kMin);
  }
}

// dealSides takes the slaves alone, while nextSlaveIsRight and slaveIsRight take the whole order
// and set the master aside themselves. Remembered sides are counted before the others are dealt.
TEST(MasterCenterLayout, DealsSlavesToTheSides) {
  MasterCenterLayout m(0.5);
  EXPECT_EQ(m.dealSides({10, 11, 12, 13, 14}),
            (MasterCenterLayout::Dealt{{10, 12, 14}, {11, 13}}));
  // One remembered on the left: the rest follow joinsRight (1:0, 1:1, 1:2 ...).
  m.sides[12] = false;
  // Starts at right 0, left 1 because of 12. Then 10 goes right (1:1), 11 right on the tie (2:1),
  // 13 left (2:2) and 14 right on the tie.
  EXPECT_EQ(m.dealSides({10, 11, 12, 13, 14}),
            (MasterCenterLayout::Dealt{{10, 11, 14}, {12, 13}}));
  // With both counts set and nothing remembered, the fixed pattern.
  MasterCenterLayout c(0.5);
  c.rightCount = 3;
  c.leftCount = 1;
  EXPECT_EQ(c.dealSides({1, 2, 3, 4, 5, 6}),
            (MasterCenterLayout::Dealt{{1, 3, 4, 5}, {2, 6}}));
  EXPECT_TRUE(c.nextSlaveIsRight({9, 1, 2, 3}));     // slave index 3 of 3:1
  EXPECT_FALSE(c.nextSlaveIsRight({9, 1, 2, 3, 4, 5}));  // index 5
  EXPECT_EQ(c.slaveIsRight(2, {9, 1, 2}), false);
  EXPECT_EQ(c.slaveIsRight(9, {9, 1, 2}), std::nullopt);  // the master
  // The remembered 12 is not in this order, so it must not count for the left side.
  EXPECT_EQ(m.slaveIsRight(10, {1, 10, 11}), true);
  EXPECT_TRUE(MasterCenterLayout(0.5).nextSlaveIsRight({1, 2, 3}));
  EXPECT_FALSE(MasterCenterLayout(0.5).nextSlaveIsRight({1, 2}));
  EXPECT_TRUE(m.nextSlaveIsRight({1, 12}));  // 12 remembered left: right 0, left 1
}

// Leaving the centre needs a slave to trade places with once both sides are at their counts. The
// result is that slave's id, or nothing when there is no need or nobody to give.
TEST(MasterCenterLayout, ReleasePartner) {
  MasterCenterLayout m(0.5);
  m.centre = {2};
  EXPECT_EQ(m.releasePartner(2, {2, 3, 4, 5}), std::nullopt);  // no counts
  m.leftCount = 1;
  m.rightCount = 1;
  // Others dealt right [3, 5], left [4]: the right side is over by more, the left list gives.
  EXPECT_EQ(m.releasePartner(2, {2, 3, 4, 5}), 4u);
  EXPECT_EQ(m.releasePartner(3, {2, 3, 4, 5}), std::nullopt);  // not a centre window
  EXPECT_EQ(m.releasePartner(2, {2, 3}), std::nullopt);        // left not full
  // Both exactly full: ties take the right list.
  EXPECT_EQ(m.releasePartner(2, {2, 3, 4}), 3u);
  m.leftCount = 0;
  m.rightCount = 0;
  EXPECT_EQ(m.releasePartner(2, {2}), std::nullopt);  // both lists empty
}

// reserveCentre shrinks the sides so that the centre gets its share, and returns whether it
// changed anything. Zero windows, zero width and a width that is not a number leave the fractions
// alone.
TEST(MasterCenterLayout, ReserveCentreAndAccommodate) {
  MasterCenterLayout m(0.5);
  EXPECT_FALSE(m.reserveCentre(2, 2000, 500.0));  // c 0.5, f 0.5 >= 0.45: nothing
  EXPECT_EQ(m.leftFrac(), 0.225);
  EXPECT_TRUE(m.reserveCentre(2, 2000, std::nullopt));  // c capped at 0.84
  // The centre's 0.84 leaves 0.16. Equal sides get half each, which is also the lowest fraction a
  // side may have.
  EXPECT_DOUBLE_EQ(m.leftFrac(), 0.08);
  EXPECT_DOUBLE_EQ(m.rightFrac(), 0.08);
  EXPECT_FALSE(m.reserveCentre(0, 2000, std::nullopt));
  EXPECT_FALSE(m.reserveCentre(2, 0, std::nullopt));
  EXPECT_FALSE(m.reserveCentre(2, 2000, NAN));

  MasterCenterLayout a(0.5);
  EXPECT_TRUE(a.accommodate(400, 2000, true));  // 400 <= 451: fits already
  EXPECT_EQ(a.rightFrac(), 0.225);
  // 600 of 2000 points is a fraction of 0.3, below the 0.35 a side may grow to, so the right side
  // is widened to just that.
  EXPECT_TRUE(a.accommodate(600, 2000, true));
  EXPECT_DOUBLE_EQ(a.rightFrac(), 0.3);
  EXPECT_FALSE(a.accommodate(800, 2000, true));  // need 0.4 > 0.35
  EXPECT_FALSE(a.accommodate(600, 0, true));
  EXPECT_FALSE(a.accommodate(NAN, 2000, false));
  EXPECT_EQ(a.leftFrac(), 0.225);
  // Both sides together may take 0.9. The right holds 0.65, so 600 points (0.3) do not fit on the
  // left, but 490 (0.245) do.
  a.setRightFrac(0.65);  // room 0.25 for the left
  EXPECT_FALSE(a.accommodate(600, 2000, false));
  EXPECT_TRUE(a.accommodate(490, 2000, std::vector<uint32_t>{1, 2}));  // one slave: next left
  EXPECT_DOUBLE_EQ(a.leftFrac(), 0.245);
}

// Tag 1 is the line between the left side and the centre, tag 2 the one between the centre and the
// right side. The distance is in points and is divided by the tile width of the last arrange.
TEST(MasterCenterLayout, SideRailsKeepTheirLimits) {
  MasterCenterLayout m(0.5);
  m.resize(1, 50);  // before any arrange: the width counts as 1
  EXPECT_EQ(m.leftFrac(), 0.08);

  m.arrange({1, 2, 3}, {0, 0, 2000, 1000}, Gaps::zero());
  struct Case {
    int tag;
    double px;
    double rightFrac;
    double left, right;
  } cases[] = {
      {1, 1e6, 0.225, 0.35, 0.225},   // capped at 35 %
      {1, -1e6, 0.225, 0.25, 0.225},  // keeps 500 points
      {1, 1e6, 0.6, 0.3, 0.6},       // both sides at most 90 %
      {1, 100, 0.25, 0.3, 0.25},     // 0.25 + 100 / 2000
      {2, 100, 0.3, 0.25, 0.25},     // dragging right narrows the right side
      {2, -1e6, 0.25, 0.25, 0.35},
      {1, NAN, 0.25, 0.25, 0.25},
  };
  for (const Case& c : cases) {
    // Each row starts from fresh fractions, since a resize writes its result back into the layout.
    m.setLeftFrac(0.25);
    m.setRightFrac(c.rightFrac);
    // Moving tag 2 by 100 points takes 100 / 2000 = 0.05 off the right side. In the third row the
    // right holds 0.6, which leaves the left 0.9 - 0.6 = 0.3. A distance that is not a number
    // changes nothing.
    m.resize(c.tag, c.px);
    EXPECT_DOUBLE_EQ(m.leftFrac(), c.left) << c.tag << " " << c.px;
    EXPECT_DOUBLE_EQ(m.rightFrac(), c.right) << c.tag << " " << c.px;
  }
}

TEST(MasterCenterLayout, WindowRailsMoveWeights) {
  MasterCenterLayout m(0.5);
  m.centre = {1, 2};
  // 900 points are too narrow for two columns, so both masters share one column, and the minimum
  // makes their heights 600 and 400.
  m.minHeights[1] = 600;
  const Arrangement a = m.arrange({1, 2}, {0, 0, 900, 1000}, Gaps::zero());
  EXPECT_EQ(a.frames.at(1), (Rect{0, 0, 900, 600}));
  EXPECT_EQ(a.rails, (std::vector<Rail>{{{0, 600}, {900, 600}, kMcSplit, 201}}));
  // x is held to la + lb - 80 = 920: weights 1.84 and 0.16, the latter clamped to 0.35.
  m.resize(201, 1000);
  // The pair's weights add up to 2 and are split by length: 2 * 920 / 1000 = 1.84.
  EXPECT_DOUBLE_EQ(m.weights().at(1), 1.84);
  EXPECT_DOUBLE_EQ(m.weights().at(2), 0.35);
  m.resize(999, 10);  // unknown tag
  m.resize(201, NAN);
  EXPECT_EQ(m.weights().size(), 2u);

  // A small drag without minimums moves the line by as many points.
  MasterCenterLayout s(0.5);
  s.centre = {1, 2};
  s.arrange({1, 2}, {0, 0, 900, 1000}, Gaps::zero());
  // From 500 and 500 the line moves to 600 and 400, so the weights become 1.2 and 0.8, and the
  // next arrange gives 600 again.
  s.resize(201, 100);
  EXPECT_DOUBLE_EQ(s.arrange({1, 2}, {0, 0, 900, 1000}, Gaps::zero()).frames.at(1).h, 600);
  // A column with no height has nothing to share.
  s.arrange({1, 2}, {0, 0, 900, 0}, Gaps::zero());
  // The drag uses the lengths of the latest arrange, which are now zero, so the weight keeps its
  // 1.2 from before.
  s.resize(201, 100);
  EXPECT_DOUBLE_EQ(s.weights().at(1), 1.2);
}

TEST(MasterCenterLayout, SwapSidesAndReplace) {
  MasterCenterLayout m(0.5);
  m.sides = {{1, true}, {2, false}};
  m.swapSides(1, 2);
  EXPECT_EQ(m.sides, (std::map<uint32_t, bool>{{1, false}, {2, true}}));
  // Window 3 has no remembered side. It takes over the left from 1, and 1 is left without an entry
  // instead of getting a made-up one.
  m.swapSides(1, 3);
  EXPECT_EQ(m.sides, (std::map<uint32_t, bool>{{2, true}, {3, false}}));

  MasterCenterLayout r(0.5);
  r.centre = {7};
  r.setWeight(7, 2);
  r.sides[7] = true;
  r.minWidths[7] = 1000;
  r.minHeights[7] = 300;
  r.centreStackedBy = 7;
  // Replacing a window by itself must not erase its records, as a plain move followed by an erase
  // of the old id would.
  r.replace(7, 7);
  EXPECT_EQ(r.centre, std::set<uint32_t>{7});
  // Every record kept under the old id moves to the new one: centre, weight, side, both minimums
  // and centreStackedBy. One left behind would make the new window lose its place or size.
  r.replace(7, 8);
  EXPECT_EQ(r.centre, std::set<uint32_t>{8});
  EXPECT_EQ(r.weights(), (std::map<uint32_t, double>{{8, 2}}));
  EXPECT_EQ(r.sides, (std::map<uint32_t, bool>{{8, true}}));
  EXPECT_EQ(r.minWidths, (std::map<uint32_t, double>{{8, 1000}}));
  EXPECT_EQ(r.minHeights, (std::map<uint32_t, double>{{8, 300}}));
  EXPECT_EQ(r.centreStackedBy, 8u);
}

// One arrangement with its expected result. An empty rails list means that the rails are not
// compared, not that none are expected; frames are compared in every case.
struct ArrangeCase {
  const char* name;
  std::function<void(MasterCenterLayout&)> setup;
  Ids order;
  Rect area;
  Gaps gaps;
  Frames frames;
  std::vector<Rail> rails;
};

// Each case starts from a new layout with an mfact of 0.5 and the default side fractions of 0.225.
// Tags 1 and 2 are the side lines, while 101, 151 and 201 begin the window lines of the left,
// right and centre columns, which come before the side lines in the list.
TEST(MasterCenterLayout, ArrangesThePartsExamples) {
  const double third = 1000.0 / 3;
  // At 2000 wide a side of 0.225 is 450 points and is widened to 500. At 1200 one side of 500
  // leaves the centre 700. Two masters stand side by side from 1800, 900 each. At 2000 the spare
  // 200 are shared 3 to 1, giving 1050 and 950. An inner gap of 10 is taken at each inner edge, so
  // a middle window of 300 keeps 280. An outer gap of 20 is cut from all four edges, and the rails
  // extend 10 into it.
  const ArrangeCase cases[] = {
      {"one window fills the area", [](MasterCenterLayout&) {}, {1}, {0, 0, 2000, 1000},
       Gaps::zero(), {{1, {0, 0, 2000, 1000}}}, {}},
      {"three windows: sides widened to 500",
       [](MasterCenterLayout&) {}, {1, 2, 3}, {0, 0, 2000, 1000}, Gaps::zero(),
       {{3, {0, 0, 500, 1000}}, {1, {500, 0, 1000, 1000}}, {2, {1500, 0, 500, 1000}}},
       {{{500, 0}, {500, 1000}, kMcSplit, 1}, {{1500, 0}, {1500, 1000}, kMcSplit, 2}}},
      {"1200 wide: one side column on the right",
       [](MasterCenterLayout&) {}, {1, 2, 3}, {0, 0, 1200, 1000}, Gaps::zero(),
       {{1, {0, 0, 700, 1000}}, {2, {700, 0, 500, 500}}, {3, {700, 500, 500, 500}}},
       {{{700, 500}, {1200, 500}, kMcSplit, 151}, {{700, 0}, {700, 1000}, kMcSplit, 2}}},
      {"900 wide: one column, master then left then right",
       [](MasterCenterLayout&) {}, {1, 2, 3}, {0, 0, 900, 1000}, Gaps::zero(),
       {{1, {0, 0, 900, third}}, {3, {0, third, 900, third}},
        {2, {0, third + third, 900, third}}},
       {{{0, third}, {900, third}, kMcSplit, 201},
        {{0, third + third}, {900, third + third}, kMcSplit, 202}}},
      {"two masters side by side in 1800",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; }, {1, 2}, {0, 0, 1800, 1000},
       Gaps::zero(), {{1, {0, 0, 900, 1000}}, {2, {900, 0, 900, 1000}}},
       {{{900, 0}, {900, 1000}, kMcSplit, 201}}},
      {"two masters stack in 1700",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; }, {1, 2}, {0, 0, 1700, 1000},
       Gaps::zero(), {{1, {0, 0, 1700, 500}}, {2, {0, 500, 1700, 500}}}, {}},
      {"two masters stack in 1700 even with more columns allowed",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.maxCentreColumns = 3; }, {1, 2},
       {0, 0, 1700, 1000}, Gaps::zero(), {{1, {0, 0, 1700, 500}}, {2, {0, 500, 1700, 500}}}, {}},
      {"centreStacked stacks them in 1800",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.centreStacked = true; }, {1, 2},
       {0, 0, 1800, 1000}, Gaps::zero(), {{1, {0, 0, 1800, 500}}, {2, {0, 500, 1800, 500}}}, {}},
      {"one centre column at most stacks them in 1800",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.maxCentreColumns = 1; }, {1, 2},
       {0, 0, 1800, 1000}, Gaps::zero(), {{1, {0, 0, 1800, 500}}, {2, {0, 500, 1800, 500}}}, {}},
      {"side-by-side masters share the spare width by weight",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.setWeight(1, 3); }, {1, 2},
       {0, 0, 2000, 1000}, Gaps::zero(), {{1, {0, 0, 1050, 1000}}, {2, {1050, 0, 950, 1000}}},
       {}},
      {"a minimum height holds its window",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.minHeights[1] = 600; }, {1, 2},
       {0, 0, 900, 1000}, Gaps::zero(), {{1, {0, 0, 900, 600}}, {2, {0, 600, 900, 400}}}, {}},
      {"minimums beyond the column give plain halves",
       [](MasterCenterLayout& m) { m.centre = {1, 2}; m.minHeights = {{1, 600}, {2, 600}}; },
       {1, 2}, {0, 0, 900, 1000}, Gaps::zero(),
       {{1, {0, 0, 900, 500}}, {2, {0, 500, 900, 500}}}, {}},
      {"inner gap: the middle of the left column loses it top, bottom and right",
       [](MasterCenterLayout&) {}, range(1, 7), {0, 0, 2000, 900}, {10, 0},
       {{3, {0, 0, 490, 290}}, {5, {0, 310, 490, 280}}, {7, {0, 610, 490, 290}},
        {1, {510, 0, 980, 900}},
        {2, {1510, 0, 490, 290}}, {4, {1510, 310, 490, 280}}, {6, {1510, 610, 490, 290}}},
       {{{0, 300}, {500, 300}, kMcSplit, 101}, {{0, 600}, {500, 600}, kMcSplit, 102},
        {{1500, 300}, {2000, 300}, kMcSplit, 151}, {{1500, 600}, {2000, 600}, kMcSplit, 152},
        {{500, 0}, {500, 900}, kMcSplit, 1}, {{1500, 0}, {1500, 900}, kMcSplit, 2}}},
      {"the outer gap insets the tile area and the rails reach into it",
       [](MasterCenterLayout&) {}, {1, 2, 3}, {0, 0, 2040, 1040}, {0, 20},
       {{3, {20, 20, 500, 1000}}, {1, {520, 20, 1000, 1000}}, {2, {1520, 20, 500, 1000}}},
       {{{520, 10}, {520, 1030}, kMcSplit, 1}, {{1520, 10}, {1520, 1030}, kMcSplit, 2}}},
      {"side fractions of 0.6 each give way so the centre keeps 500",
       [](MasterCenterLayout& m) { m.setLeftFrac(0.6); m.setRightFrac(0.6); }, {1, 2, 3},
       {0, 0, 2000, 1000}, Gaps::zero(),
       {{3, {0, 0, 750, 1000}}, {1, {750, 0, 500, 1000}}, {2, {1250, 0, 750, 1000}}}, {}},
  };
  for (const ArrangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    MasterCenterLayout m(0.5);
    c.setup(m);
    const Arrangement a = m.arrange(c.order, c.area, c.gaps);
    EXPECT_EQ(a.frames, c.frames);
    // Cases without a list are about frames alone, and their rails may well exist.
    if (!c.rails.empty()) {
      EXPECT_EQ(a.rails, c.rails);
    }
    EXPECT_EQ(a.area, c.area);
  }
}

TEST(MasterCenterLayout, ArrangeRemembersSidesAndFractions) {
  MasterCenterLayout m(0.5);
  const Arrangement a = m.arrange({1, 2, 3}, {0, 0, 2000, 1000}, Gaps::zero());
  EXPECT_TRUE(a.rails.size() == 2 && a.rails[0].tag == 1 && a.rails[1].tag == 2);
  EXPECT_EQ(m.sides, (std::map<uint32_t, bool>{{2, true}, {3, false}}));
  // The widening from 450 to 500 points is written back as 500 / 2000, so a following drag starts
  // from what is on screen.
  EXPECT_EQ(m.leftFrac(), 0.25);
  EXPECT_EQ(m.rightFrac(), 0.25);

  // A window that becomes a master forgets its side; a dealt slave keeps its side next time.
  m.centre = {2};
  m.arrange({1, 2, 3, 4}, {0, 0, 2000, 1000}, Gaps::zero());
  // 3 keeps the left. 1 then goes right as the emptier side (0:1), and 4 goes right on the tie
  // (1:1).
  EXPECT_EQ(m.sides, (std::map<uint32_t, bool>{{1, true}, {3, false}, {4, true}}));

  // More than 64 remembered sides: those of windows that are gone are dropped.
  MasterCenterLayout many(0.5);
  for (uint32_t id = 1000; id < 1070; ++id) many.sides[id] = true;
  many.arrange({1, 2, 3}, {0, 0, 2000, 1000}, Gaps::zero());
  EXPECT_EQ(many.sides, (std::map<uint32_t, bool>{{2, true}, {3, false}}));
  MasterCenterLayout few(0.5);
  // 60 old entries and two new ones make 62, which is within the limit, so the old ones stay.
  for (uint32_t id = 1000; id < 1060; ++id) few.sides[id] = true;
  few.arrange({1, 2, 3}, {0, 0, 2000, 1000}, Gaps::zero());
  EXPECT_EQ(few.sides.size(), 62u);

  // An empty order changes nothing but the tile width.
  MasterCenterLayout e(0.5);
  e.sides[5] = true;
  const Arrangement none = e.arrange({}, {0, 0, 2000, 1000}, {4, 8});
  EXPECT_TRUE(none.frames.empty());
  EXPECT_TRUE(none.rails.empty());
  // The outer gap of 8 is taken off both ends: 2000 - 16 = 1984 and 1000 - 16 = 984.
  EXPECT_EQ(none.tileArea, (Rect{8, 8, 1984, 984}));
  EXPECT_EQ(e.sides.size(), 1u);
}

// Takes the wanted left and right widths and the tile width, and returns the widths to use. Below
// 1000 there are no sides. At 1200 there is room for one column, which is reported as the left
// width only when no right one was asked for. At 2000 both fit, a side of 0 stays 0, and the rest
// are widened to 500 if the centre can keep its own 500.
TEST(MasterCenterLayout, SideWidths) {
  const MasterCenterLayout m(0.5);
  struct Case {
    double left, right, tile;
    std::pair<double, double> want;
  } cases[] = {
      {450, 450, 2000, {500, 500}},    {0, 450, 2000, {0, 500}},
      // Not widened (the centre would keep less than 500), and scaled to leave it 500.
      {450, 1100, 2000, {450 * (1500.0 / 1550), 1100 * (1500.0 / 1550)}},
      {270, 0, 1200, {500, 0}},        {0, 900, 1200, {0, 700}},
      {800, 900, 1200, {0, 700}},      {100, 100, 999, {0, 0}},
      {0, 0, 2000, {0, 0}},
      // Sides that would crush the centre are scaled down together to leave 500.
      {1000, 1000, 2000, {750, 750}},
      {1300, 200, 1600, {1300 * (1100.0 / 1500), 200 * (1100.0 / 1500)}},
  };
  for (const Case& c : cases) {
    // In the third row widening to 500 would leave the centre 2000 - 500 - 1100 = 400, so the
    // wanted 450 and 1100 are shrunk by 1500 / 1550 instead.
    const auto got = m.sideWidths(c.left, c.right, c.tile);
    EXPECT_DOUBLE_EQ(got.first, c.want.first) << c.left << " " << c.right << " " << c.tile;
    EXPECT_DOUBLE_EQ(got.second, c.want.second) << c.left << " " << c.right << " " << c.tile;
  }
}

TEST(MasterCenterLayout, CentreWidthsAndShares) {
  MasterCenterLayout m(0.5);
  m.minWidths[1] = 1200;
  // 1200 from the minimum of window 1, and 900 for window 2, which has none.
  EXPECT_EQ(m.centreDemand({1, 2}), 2100);
  EXPECT_EQ(m.centreDemand({}), 0);
  m.minWidths.clear();
  m.setWeight(1, 3);
  // Two columns of 900 leave 200 spare, shared 3 to 1 as 150 and 50.
  EXPECT_EQ(m.centreWidths({1, 2}, 2000), (std::vector<double>{1050, 950}));
  // The result can be wider than the length given: the columns keep 900 each, 1800 in 1000 points.
  EXPECT_EQ(m.centreWidths({1, 2}, 1000), (std::vector<double>{900, 900}));  // no spare

  struct Case {
    const char* name;
    Ids ids;
    double length;
    std::map<uint32_t, double> weights, minimums;
    std::vector<double> want;
  } cases[] = {
      {"even", {1, 2}, 1000, {}, {}, {500, 500}},
      {"by weight", {1, 2}, 1000, {{1, 3}}, {}, {750, 250}},
      {"a minimum pins", {1, 2}, 1000, {}, {{1, 600}}, {600, 400}},
      {"minimums too large", {1, 2}, 1000, {}, {{1, 600}, {2, 600}}, {500, 500}},
      {"the rest share what is left", {1, 2, 3}, 900, {}, {{2, 500}}, {200, 500, 200}},
      {"pinning cascades", {1, 2, 3}, 1000, {}, {{1, 320}, {2, 400}}, {320, 400, 280}},
      {"a negative minimum is none", {1, 2}, 100, {}, {{1, -100}, {2, 150}}, {50, 50}},
      {"weights that are not positive count as 1", {1, 2, 3}, 900,
       {{1, 0}, {2, NAN}, {3, INFINITY}}, {}, {300, 300, 300}},
      {"nothing to share", {}, 500, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // In the cascade case an even third is 333, so only the 400 is pinned at first. The other two
    // would then get 300 each, which is below 320, so that one is pinned as well and 280 is left.
    // For the negative minimum, counting -100 would hide that 150 does not fit into 100 and spoil
    // the even split.
    const std::vector<double> got =
        MasterCenterLayout::shares(c.ids, c.length, c.weights, c.minimums);
    // Has to stop here on a wrong size, because the loop reads want at the same indexes.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]) << c.name;
  }
}

// Bad settings, bad areas and many windows: frames for every window, none of negative size.
TEST(MasterCenterLayout, BadInputNeverGivesANegativeFrame) {
  // Each entry spoils another group of settings: fractions, column limits, minimums, weights or
  // counts. Some are written straight to public fields, which no setter clamps, so arrange itself
  // has to cope with them.
  const std::function<void(MasterCenterLayout&)> setups[] = {
      [](MasterCenterLayout&) {},
      [](MasterCenterLayout& m) { m.setLeftFrac(0.65); m.setRightFrac(0.65); },
      [](MasterCenterLayout& m) { m.setLeftFrac(NAN); m.setRightFrac(INFINITY); },
      [](MasterCenterLayout& m) {
        m.sideBySideMinWidth = NAN;
        m.maxCentreColumns = kMin;
        m.centre = {1, 2, 3, 4, 5, 6};
      },
      [](MasterCenterLayout& m) {
        m.sideBySideMinWidth = -500;
        m.centre = {1, 2, 3};
        m.minWidths = {{1, NAN}, {2, -1e9}, {3, INFINITY}};
      },
      [](MasterCenterLayout& m) {
        m.minHeights = {{2, NAN}, {3, -1e9}, {4, INFINITY}, {5, 1e308}};
        m.setWeights({{2, NAN}, {3, 1e300}});
      },
      [](MasterCenterLayout& m) {
        m.leftCount = kMcMax;
        m.rightCount = kMin;
        m.sideCapacity = kMin;
      },
      [](MasterCenterLayout& m) { m.leftCount = -3; m.rightCount = 0; m.sides = {{4, false}}; },
  };
  // Besides ordinary screens there are an empty area, a negative one and one just 30 points high,
  // too small for most of the orders below.
  const Rect areas[] = {{0, 0, 2560, 1440}, {0, 0, 1200, 800}, {0, 0, 0, 0},
                        {0, 0, -500, -500}, {0, 0, 400, 30},   {100, 50, 1600, 900}};
  // Builds a layout for each combination, arranges it and checks the frames. It then drags every
  // rail it was given and both side lines by extreme distances, and arranges again, since a drag
  // may leave bad values in the stored fractions or weights.
  auto check = [](const std::function<void(MasterCenterLayout&)>& setup, const Ids& order,
                  const Rect& area, const Gaps& gaps) {
    MasterCenterLayout m(0.5);
    setup(m);
    const Arrangement a = m.arrange(order, area, gaps);
    // A missing frame would mean that a window was dropped; an empty order must give an empty map.
    ASSERT_EQ(a.frames.size(), order.size());
    for (const auto& [id, f] : a.frames) {
      ASSERT_GE(f.w, 0) << id << " in " << area;
      ASSERT_GE(f.h, 0) << id << " in " << area;
    }
    for (const Rail& r : a.rails) m.resize(r.tag, 37);
    m.resize(1, -1e300);
    m.resize(2, INFINITY);
    ASSERT_EQ(m.arrange(order, area, gaps).frames.size(), order.size());
  };
  const Ids orders[] = {{}, {1}, range(1, 7), range(1, 60)};
  for (const auto& setup : setups) {
    for (const Rect& area : areas) {
      for (const Ids& order : orders) {
        // An outer gap of 700 takes 1400 from each dimension, so an area of 1200 by 800 has
        // nothing left for tiles. The inner gap of -5 would widen frames instead of narrowing
        // them.
        for (const Gaps& gaps : {Gaps::zero(), Gaps{8, 16}, Gaps{-5, 700}}) {
          check(setup, order, area, gaps);
        }
      }
    }
    // 500 windows on the largest area, run once per setup and outside the loops over areas, orders
    // and gaps.
    check(setup, range(1, 500), areas[0], Gaps{8, 16});
  }
}

}  // namespace
}  // namespace mox
