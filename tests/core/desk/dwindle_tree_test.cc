/*
 * Exercises the binary tree that tiles windows: each leaf is a window and each split divides its
 * box between two children. Edits change the tree, and arrange turns it into window frames plus
 * one rail for each split. Arranging also leaves state behind, namely the tags that resize uses to
 * find a split and the orientation a split remembers, so the order of calls matters in many tests.
 * Snapshots carry the tree through JSON and back, and restore must yield a sound tree even from
 * odd input.
 */
#include "core/desk/dwindle_tree.h"

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Frames = std::map<uint32_t, Rect>;
using Ids = std::vector<uint32_t>;
constexpr Rail::Kind kSplit = Rail::Kind::split;

// Without a target each insert splits the last leaf, so 1, 2, 3 becomes 1 beside a split of 2 and
// 3, and longer lists make a chain.
void insertAll(DwindleTree& t, const Ids& ids) {
  for (uint32_t id : ids) t.insert(id);
}

// Every frame has a size of 0 or more, and the tree holds each window once.
void expectSound(DwindleTree& t, const Rect& area, const Gaps& gaps) {
  // A set drops repeats, so equal sizes prove that no id occurs twice.
  const Ids ids = t.ids();
  EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size());
  // The tree is taken by non-const reference because arrange records tags and orientations in it.
  const Arrangement a = t.arrange(area, gaps);
  EXPECT_EQ(a.frames.size(), ids.size());
  for (const auto& [id, f] : a.frames) {
    // A comparison with NaN is false, so this also catches sizes that are not numbers.
    EXPECT_GE(f.w, 0) << id;
    EXPECT_GE(f.h, 0) << id;
  }
}

struct LayoutCase {
  const char* name;
  std::function<void(DwindleTree&)> build;
  Rect area;
  Gaps gaps;
  Frames frames;
  std::vector<Rail> rails;  // checked when not empty
};

// Worked gaps, inner 5 and outer 10 on 1000 by 600: the outer gap leaves x from 10 to 990, the
// split falls at 500, and each window gives up 5 beside it, so the frames run 10 to 495 and 505 to
// 990. A ratio is twice the first child's share: the main window's 65 % of 2000 is 1300, a ratio
// of 1.3. By default a box splits side by side when wide and stacks when tall, but two columns
// need 920 points together.
TEST(DwindleTree, LaysOutThePartsExamples) {
  const LayoutCase cases[] = {
      {"one window fills the tile area without inner gap",
       [](DwindleTree& t) { t.insert(4); },
       {0, 0, 1000, 600}, {5, 10}, {{4, {10, 10, 980, 580}}}, {}},
      {"two windows side by side",
       [](DwindleTree& t) { insertAll(t, {1, 2}); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 960, 1080}}, {2, {960, 0, 960, 1080}}},
       {{{960, 0}, {960, 1080}, kSplit, 1}}},
      {"a third window stacks in the tall second tile",
       [](DwindleTree& t) { insertAll(t, {1, 2, 3}); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 960, 1080}}, {2, {960, 0, 960, 540}}, {3, {960, 540, 960, 540}}},
       {{{960, 0}, {960, 1080}, kSplit, 1}, {{960, 540}, {1920, 540}, kSplit, 2}}},
      {"inserting beside a window that is absent splits the last leaf",
       [](DwindleTree& t) { insertAll(t, {1, 2}); t.insert(9, 4); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 960, 1080}}, {2, {960, 0, 960, 540}}, {9, {960, 540, 960, 540}}}, {}},
      {"inserting beside a window splits that window",
       [](DwindleTree& t) { insertAll(t, {1, 2}); t.insert(9, 1); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 960, 540}}, {9, {0, 540, 960, 540}}, {2, {960, 0, 960, 1080}}}, {}},
      {"inner and outer gaps; the rail reaches into the outer gap",
       [](DwindleTree& t) { insertAll(t, {1, 2}); },
       {0, 0, 1000, 600}, {5, 10},
       {{1, {10, 10, 485, 580}}, {2, {505, 10, 485, 580}}},
       {{{500, 5}, {500, 595}, kSplit, 1}}},
      {"an unforced split narrower than 920 stacks whatever its height",
       [](DwindleTree& t) { insertAll(t, {1, 2}); },
       {0, 0, 900, 100}, Gaps::zero(),
       {{1, {0, 0, 900, 50}}, {2, {0, 50, 900, 50}}}, {}},
      {"a box 1000 by 400 goes side by side even with a huge multiplier",
       [](DwindleTree& t) { t.splitWidthMultiplier = 1000; insertAll(t, {1, 2}); },
       {0, 0, 1000, 400}, Gaps::zero(),
       {{1, {0, 0, 500, 400}}, {2, {500, 0, 500, 400}}}, {}},
      {"two columns from columns with an empty one between",
       [](DwindleTree& t) { t.rebuild(std::vector<Ids>{{1, 2}, {}, {3}}); },
       {0, 0, 1000, 1000}, Gaps::zero(),
       {{1, {0, 0, 500, 500}}, {2, {0, 500, 500, 500}}, {3, {500, 0, 500, 1000}}}, {}},
      {"three even columns of one, three and two windows",
       [](DwindleTree& t) { t.rebuild(std::vector<Ids>{{1}, {2, 3, 4}, {5, 6}}); },
       {0, 0, 1200, 900}, Gaps::zero(),
       {{1, {0, 0, 400, 900}}, {2, {400, 0, 400, 300}}, {3, {400, 300, 400, 300}},
        {4, {400, 600, 400, 300}}, {5, {800, 0, 400, 450}}, {6, {800, 450, 400, 450}}}, {}},
      {"main and stack: the main window takes 65 %",
       [](DwindleTree& t) { t.rebuild(DwindlePreset::mainStack, {1, 2, 3}); },
       {0, 0, 2000, 1000}, Gaps::zero(),
       {{1, {0, 0, 1300, 1000}}, {2, {1300, 0, 700, 500}}, {3, {1300, 500, 700, 500}}}, {}},
      {"columns preset halves along the chain, side by side even when narrow",
       [](DwindleTree& t) { t.rebuild(DwindlePreset::columns, {1, 2, 3}); },
       {0, 0, 800, 1000}, Gaps::zero(),
       {{1, {0, 0, 400, 1000}}, {2, {400, 0, 200, 1000}}, {3, {600, 0, 200, 1000}}}, {}},
      {"rows preset",
       [](DwindleTree& t) { t.rebuild(DwindlePreset::rows, {1, 2, 3}); },
       {0, 0, 2000, 1000}, Gaps::zero(),
       {{1, {0, 0, 2000, 500}}, {2, {0, 500, 2000, 250}}, {3, {0, 750, 2000, 250}}}, {}},
      {"grid preset deals left, right, left under the first two",
       [](DwindleTree& t) { t.rebuild(DwindlePreset::grid, {1, 2, 3, 4, 5}); },
       {0, 0, 2000, 1200}, Gaps::zero(),
       {{1, {0, 0, 1000, 600}}, {3, {0, 600, 1000, 300}}, {5, {0, 900, 1000, 300}},
        {2, {1000, 0, 1000, 600}}, {4, {1000, 600, 1000, 600}}}, {}},
      {"insertFirst puts the window first at the root",
       [](DwindleTree& t) { insertAll(t, {1, 2}); t.insertFirst(5); },
       {0, 0, 2000, 1200}, Gaps::zero(),
       {{5, {0, 0, 1000, 1200}}, {1, {1000, 0, 1000, 600}}, {2, {1000, 600, 1000, 600}}}, {}},
      {"removing a window gives its place to its sibling",
       [](DwindleTree& t) { insertAll(t, {1, 2, 3}); t.remove(2); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 960, 1080}}, {3, {960, 0, 960, 1080}}}, {}},
      {"a split that was never remembered stacks after a toggle",
       [](DwindleTree& t) { insertAll(t, {1, 2}); t.toggleSplit(2); },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{1, {0, 0, 1920, 540}}, {2, {0, 540, 1920, 540}}}, {}},
      {"swap and replace exchange and rename leaves",
       [](DwindleTree& t) {
         insertAll(t, {1, 2, 3});
         // The order goes from 1, 2, 3 to 3, 2, 1 and then 3, 8, 1. The splits stay as they were,
         // so the same three frames just change owners.
         t.swap(1, 3);
         t.replace(2, 8);
         t.replace(8, 3);  // 3 is held already: nothing
         t.swap(1, 99);    // 99 is absent: nothing
       },
       {0, 0, 1920, 1080}, Gaps::zero(),
       {{3, {0, 0, 960, 1080}}, {8, {960, 0, 960, 540}}, {1, {960, 540, 960, 540}}}, {}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh tree, since ratios and remembered orientations would leak into the
    // next one.
    DwindleTree t;
    c.build(t);
    const Arrangement a = t.arrange(c.area, c.gaps);
    EXPECT_EQ(a.frames, c.frames);
    if (!c.rails.empty()) {
      EXPECT_EQ(a.rails, c.rails);
    }
  }
}

TEST(DwindleTree, InsertingTwiceOrEditingAbsentWindowsChangesNothing) {
  DwindleTree t;
  insertAll(t, {1, 2});
  const auto before = t.snapshot();
  t.insert(2);
  // Window 1 is held already, so it is not moved beside 2 either.
  t.insert(1, 2);
  t.insertFirst(1);
  t.remove(77);
  t.adjustRatio(77, 0.5);
  t.setSplit(77, true);
  t.replace(1, 1);
  EXPECT_EQ(t.snapshot(), before);
  EXPECT_EQ(t.ids(), (Ids{1, 2}));
  EXPECT_EQ(t.count(), 2);
  EXPECT_TRUE(t.contains(2));
  EXPECT_FALSE(t.contains(77));

  // A lone window is the root and has no split above it, so there is no ratio to adjust and no
  // orientation to toggle. Its snapshot is a bare leaf.
  DwindleTree alone;
  alone.insert(5);
  alone.adjustRatio(5, 0.5);
  alone.toggleSplit(5);
  EXPECT_EQ(alone.snapshot()->json(), R"({"id":5,"ratio":1})");
  alone.remove(5);
  EXPECT_TRUE(alone.isEmpty());
  // An empty tree has no snapshot at all, which restore accepts as "nothing saved".
  EXPECT_EQ(alone.snapshot(), std::nullopt);
}

// The limits 0.1 and 1.9 leave each side at least 5 % of the box, as 1.9 / 2 = 0.95.
TEST(DwindleTree, AdjustRatioGrowsTheWindowWithinLimits) {
  struct Case {
    uint32_t window;
    std::vector<double> deltas;
    double ratio;
  } cases[] = {
      {1, {0.6, 0.5}, 1.9},  // ratio 1.6 with the window first, +0.5: clamped to 1.9
      {2, {0.3}, 0.7},       // the second window grows by shrinking the first
      {1, {-5}, 0.1},
      {1, {INFINITY}, 1.9},
      {1, {0.2, NAN}, 1.2},  // a NaN delta changes nothing
  };
  for (const Case& c : cases) {
    DwindleTree t;
    insertAll(t, {1, 2});
    for (double d : c.deltas) t.adjustRatio(c.window, d);
    // This is the root's ratio, which always describes the first child. Growing window 2 by 0.3
    // therefore reads as 1 - 0.3 = 0.7.
    EXPECT_DOUBLE_EQ(t.snapshot()->ratio, c.ratio) << c.window;
  }
}

// A drag of px changes the ratio by 2 * px / length: 150 on 2000 adds 0.15, and 1.15 / 2 * 2000 =
// 1150. Columns normally keep 460 points each, so 1000 allows 460 to 540. A box of 800 cannot hold
// two of them, and the wider range 0.1 to 1.9 applies: 40 to 760. A window's own minimum raises
// its side's limit, unless the two minimums together exceed the box, as 1500 + 1500 does in 2000.
TEST(DwindleTree, ResizeKeepsEachSideWithinItsLimits) {
  struct Case {
    const char* name;
    std::function<void(DwindleTree&)> build;
    Rect area;
    Gaps gaps;
    double px;
    double firstLength;  // width (side by side) or height (stacked) of window 1 after resize
  } cases[] = {
      {"a small drag moves the split by as many points", [](DwindleTree&) {},
       {0, 0, 2000, 1000}, Gaps::zero(), 150, 1150},
      {"1000 wide: ratio at most 1.08", [](DwindleTree&) {}, {0, 0, 1000, 600}, Gaps::zero(),
       1000, 540},
      {"1000 wide: ratio at least 0.92", [](DwindleTree&) {}, {0, 0, 1000, 600}, Gaps::zero(),
       -1000, 460},
      {"800 wide, forced side by side: ratio up to 1.9",
       [](DwindleTree& t) { t.setSplit(1, false); }, {0, 0, 800, 600}, Gaps::zero(), 1e6, 760},
      {"800 wide, forced side by side: ratio down to 0.1",
       [](DwindleTree& t) { t.setSplit(1, false); }, {0, 0, 800, 600}, Gaps::zero(), -1e6, 40},
      {"stacked: each side keeps 210 points", [](DwindleTree&) {}, {0, 0, 900, 1000},
       Gaps::zero(), -1e6, 210},
      {"a minimum width holds the first window",
       [](DwindleTree& t) { t.leafMinimums[1] = {600, 0}; }, {0, 0, 2000, 1000}, Gaps::zero(),
       -2000, 600},
      {"the minimum counts the inner gaps",
       [](DwindleTree& t) { t.leafMinimums[1] = {600, 0}; }, {0, 0, 2000, 1000}, {5, 0},
       -2000, 605},  // the split at 610, less the 5 of inner gap on the frame
      {"minimums that cannot both be met leave the plain limits",
       [](DwindleTree& t) { t.leafMinimums = {{1, {1500, 0}}, {2, {1500, 0}}}; },
       {0, 0, 2000, 1000}, Gaps::zero(), -2000, 460},
      {"a NaN distance does nothing", [](DwindleTree&) {}, {0, 0, 2000, 1000}, Gaps::zero(),
       NAN, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DwindleTree t;
    insertAll(t, {1, 2});
    c.build(t);
    // This first arrange hands out the tags and measures the split; the resize below depends on
    // both.
    t.arrange(c.area, c.gaps);
    t.resize(1, c.px);
    t.resize(2, 1e6);  // no such tag
    // Resize alters the ratio alone, so the frames have to be computed again.
    const Arrangement a = t.arrange(c.area, c.gaps);
    const Rect f = a.frames.at(1);
    // A horizontal rail lies between an upper and a lower window, so the height is what the drag
    // moved.
    const bool stacked = a.rails.at(0).isHorizontal();
    EXPECT_DOUBLE_EQ(stacked ? f.h : f.w, c.firstLength);
  }
}

TEST(DwindleTree, ResizeNeedsAnArrangeAndAFittingTag) {
  DwindleTree t;
  insertAll(t, {1, 2});
  t.resize(1, 300);  // no arrange yet: no tags
  EXPECT_EQ(t.snapshot()->ratio, 1.0);
  t.arrange({0, 0, 2000, 1000}, Gaps::zero());
  // 300 of 2000 points is 2 * 300 / 2000 = 0.3 of ratio.
  t.resize(1, 300);
  EXPECT_DOUBLE_EQ(t.snapshot()->ratio, 1.3);
  // A zero-sized area gives splits no length to move.
  t.arrange({0, 0, 0, 0}, Gaps::zero());
  // With a length of 0 the distance cannot be turned into a ratio, so the old value must survive
  // unchanged.
  t.resize(1, 300);
  EXPECT_DOUBLE_EQ(t.snapshot()->ratio, 1.3);
  // Tags of the last arrange keep naming their split after edits; a removed split is harmless.
  insertAll(t, {3});
  t.arrange({0, 0, 2000, 1000}, Gaps::zero());
  t.remove(3);
  // Tag 2 named the split between 2 and 3, which collapsed when 3 left.
  t.resize(2, 500);
  // Tag 1 still names the outer split: -300 of 2000 takes the 0.3 back.
  t.resize(1, -300);
  EXPECT_DOUBLE_EQ(t.snapshot()->ratio, 1.0);
}

TEST(DwindleTree, RemembersTheFirstAspectUnlessToldNotTo) {
  for (bool preserve : {true, false}) {
    DwindleTree t;
    t.preserveSplit = preserve;
    insertAll(t, {1, 2});
    t.arrange({0, 0, 1920, 1080}, Gaps::zero());  // wide: side by side
    // At 1000 points two columns would still fit, so the taller aspect alone decides: a tree that
    // remembers nothing stacks, the other stays side by side.
    const Arrangement tall = t.arrange({0, 0, 1000, 1500}, Gaps::zero());
    EXPECT_EQ(tall.rails.at(0).isHorizontal(), !preserve) << preserve;
  }
  // A forced split keeps its orientation in a narrow box.
  DwindleTree t;
  insertAll(t, {1, 2});
  t.setSplit(2, false);
  // Unforced, a box 600 wide would stack, being under 920.
  EXPECT_FALSE(t.arrange({0, 0, 600, 1000}, Gaps::zero()).rails.at(0).isHorizontal());
}

TEST(DwindleTree, CopiesAndPreviewsWithoutTouchingTheTree) {
  DwindleTree t;
  insertAll(t, {1, 2});
  t.leafMinimums[1] = {10, 10};
  const auto copy = t.copy();
  copy->insert(3);
  EXPECT_EQ(t.ids(), (Ids{1, 2}));
  EXPECT_EQ(copy->ids(), (Ids{1, 2, 3}));
  // The minimums travel with the copy, so limits on resizing hold there too.
  EXPECT_EQ(copy->leafMinimums.size(), 1u);

  const Frames slots = t.slotsIfInserted(9, {0, 0, 1920, 1080}, Gaps::zero());
  // The old windows share the lower half, 540 high, and the upper half is left free. Window 9
  // itself has no entry in the result.
  EXPECT_EQ(slots, (Frames{{1, {0, 540, 960, 540}}, {2, {960, 540, 960, 540}}}));
  EXPECT_EQ(t.ids(), (Ids{1, 2}));
  EXPECT_TRUE(DwindleTree().slotsIfInserted(9, {0, 0, 100, 100}, Gaps::zero()).empty());
}

TEST(DwindleTree, SnapshotJsonHasThePartsForm) {
  DwindleTree t;
  insertAll(t, {7, 9});
  // The arrange is what fills in "preserved": the wide area makes the split side by side, recorded
  // as false.
  t.arrange({0, 0, 1920, 1080}, Gaps::zero());
  const std::string text = t.snapshot()->json();
  // Keys are written in alphabetical order without spaces, and leaves carry no "preserved". The
  // fixed form lets other tests compare snapshots as text.
  EXPECT_EQ(text, R"({"first":{"id":7,"ratio":1},"preserved":false,"ratio":1,)"
                  R"("second":{"id":9,"ratio":1}})");
  // Reading does not depend on the order of the keys.
  const auto example = DwindleTree::decode(
      R"({"ratio":1,"preserved":false,"first":{"id":7,"ratio":1},"second":{"id":9,"ratio":1}})");
  ASSERT_TRUE(example.snapshot) << example.error;
  EXPECT_EQ(*example.snapshot, *t.snapshot());
}

// The builds cover a lone leaf, a changed ratio, forced splits from a preset and from columns, and
// an id above the signed 32-bit range.
TEST(DwindleTree, SnapshotsRoundTrip) {
  const std::function<void(DwindleTree&)> builds[] = {
      [](DwindleTree& t) { t.insert(1); },
      [](DwindleTree& t) { insertAll(t, {1, 2, 3, 4}); t.adjustRatio(3, 0.25); },
      [](DwindleTree& t) { t.rebuild(DwindlePreset::grid, {5, 6, 7, 8, 9}); },
      [](DwindleTree& t) { t.rebuild(std::vector<Ids>{{1, 2, 3}, {4}}); },
      [](DwindleTree& t) { insertAll(t, {4000000000u, 2}); t.toggleSplit(2); },
  };
  for (const auto& build : builds) {
    DwindleTree t;
    build(t);
    // Arranging before the snapshot matters: it records the orientations, which is all that
    // remains of a forced split once saved.
    const Arrangement before = t.arrange({0, 0, 1600, 900}, {4, 8});
    const std::string text = t.snapshot()->json();
    const auto decoded = DwindleTree::decode(text);
    ASSERT_TRUE(decoded.snapshot) << text << ": " << decoded.error;
    EXPECT_EQ(decoded.snapshot->json(), text);

    const Ids ids = t.ids();
    DwindleTree back;
    // Every id is passed as live, so restore has nothing to filter out and must return the whole
    // tree.
    back.restore(decoded.snapshot, std::set<uint32_t>(ids.begin(), ids.end()));
    EXPECT_EQ(back.ids(), ids);
    EXPECT_EQ(back.snapshot()->json(), text);
    // Forced orientations are not saved, but the remembered aspects lay out the same here.
    EXPECT_EQ(back.arrange({0, 0, 1600, 900}, {4, 8}).frames, before.frames) << text;
  }
}

TEST(DwindleTree, RestoreKeepsOnlyLiveWindowsAndCollapsesSplits) {
  DwindleTree t;
  insertAll(t, {1, 2, 3});
  const auto saved = t.snapshot();

  DwindleTree r;
  // Window 2 is gone, so its split with 3 collapses and 3 takes the place of that split.
  r.restore(saved, {1, 3});
  EXPECT_EQ(r.ids(), (Ids{1, 3}));
  expectSound(r, {0, 0, 1920, 1080}, Gaps::zero());
  r.restore(saved, {});
  EXPECT_TRUE(r.isEmpty());
  // The tree is filled first, so that the empty result after the next call shows that restoring
  // nothing clears what was there.
  r.restore(saved, {2, 3});
  r.restore(std::nullopt, {2, 3});
  EXPECT_TRUE(r.isEmpty());
}

// Each node must be an object with a numeric ratio. Wrong types, a repeated key, a child without a
// ratio and a number too large for a double all fail the whole text.
TEST(DwindleTree, DecodingRefusesWhatIsNotASnapshot) {
  for (const char* text : {
           "", "not json", "[]", "7", R"({"id":7})", R"({"id":7,"ratio":null})",
           R"({"id":7,"ratio":"1"})", R"({"id":7,"ratio":true})", R"({"id":"7","ratio":1})",
           R"({"id":true,"ratio":1})", R"({"ratio":1,"preserved":1})",
           R"({"ratio":1,"first":{"id":2}})", R"({"ratio":1,"first":[]})",
           R"({"ratio":1,"ratio":1})", R"({"ratio":1e999})"}) {
    const auto d = DwindleTree::decode(text);
    EXPECT_FALSE(d.snapshot) << text;
    EXPECT_FALSE(d.error.empty()) << text;
  }
  // The text is well-formed JSON, 1100 splits deep, so only its depth can be the ground for
  // refusal. The limit keeps hostile nesting from exhausting the stack, yet must admit the chain
  // of 500 windows tested at the end.
  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += R"({"ratio":1,"first":)";
  deep += R"({"id":1,"ratio":1})";
  for (int i = 0; i < 1100; ++i) deep += "}";
  EXPECT_FALSE(DwindleTree::decode(deep).snapshot);
}

// Ids are brought into the 32-bit unsigned range: below 0 becomes 0, too large becomes 4294967295,
// and 7.9 is cut to 7. A null counts as absent for the optional keys, and unknown keys are
// ignored.
TEST(DwindleTree, DecodingReadsOutsideNumbersSafely) {
  struct Case {
    const char* text;
    std::optional<uint32_t> id;
  } cases[] = {
      {R"({"id":-1,"ratio":1})", 0u},
      {R"({"id":1e12,"ratio":1})", 4294967295u},
      {R"({"id":18446744073709551615,"ratio":1})", 4294967295u},
      {R"({"id":7.9,"ratio":1})", 7u},
      {R"({"id":null,"ratio":1,"preserved":null,"first":null,"other":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto d = DwindleTree::decode(c.text);
    ASSERT_TRUE(d.snapshot) << c.text << ": " << d.error;
    EXPECT_EQ(d.snapshot->id, c.id) << c.text;
  }
}

// Decoding checks the form alone; restore repairs the meaning. Unrepaired, a ratio of 50 would
// give the first child 50 / 2 * 1600 = 40000 points and the second a negative width.
TEST(DwindleTree, MalformedSnapshotsStillRestoreASoundTree) {
  const char* texts[] = {
      // The same window twice keeps its first leaf.
      (R"({"ratio":1,"first":{"id":1,"ratio":1},)"
       R"("second":{"ratio":1,"first":{"id":1,"ratio":1},"second":{"id":2,"ratio":1}}})"),
      // A node with an id is a leaf, whatever children it names.
      R"({"id":3,"ratio":1,"first":{"id":4,"ratio":1},"second":{"id":5,"ratio":1}})",
      // A split without children vanishes; one with a child gives way to it.
      R"({"ratio":1,"first":{"ratio":1},"second":{"ratio":1,"second":{"id":6,"ratio":1}}})",
      // Ratios far outside 0...2 would push a child off the area.
      R"({"ratio":50,"first":{"id":1,"ratio":1},"second":{"id":2,"ratio":-7}})",
      R"({"ratio":-50,"first":{"id":1,"ratio":1},"second":{"id":2,"ratio":1}})",
  };
  const Rect area{0, 0, 1600, 900};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const auto d = DwindleTree::decode(text);
    ASSERT_TRUE(d.snapshot) << d.error;
    DwindleTree t;
    // All ids used above are live, so any window that goes missing was dropped because of the
    // malformed tree.
    t.restore(d.snapshot, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(t.isEmpty());
    expectSound(t, area, {5, 10});
    // Without gaps the frames must lie exactly within the area. The check is on x because a box
    // 1600 wide splits side by side, where a bad ratio would show.
    for (const auto& [id, f] : t.arrange(area, Gaps::zero()).frames) {
      EXPECT_GE(f.x, area.x) << id;
      EXPECT_LE(f.x + f.w, area.x + area.w) << id;
    }
  }
}

TEST(DwindleTree, ManyWindowsAndBadAreasStaySound) {
  DwindleTree t;
  // Every third window goes beside id / 2, which is smaller and so already held; the rest split
  // the last leaf. This mixes bushy and chained parts.
  for (uint32_t id = 1; id <= 500; ++id) t.insert(id, id % 3 == 0 ? std::optional(id / 2) : std::nullopt);
  EXPECT_EQ(t.count(), 500);
  for (const Rect& area : {Rect{0, 0, 2560, 1440}, Rect{0, 0, 0, 0}, Rect{0, 0, -100, -50},
                           Rect{0, 0, NAN, 100}, Rect{0, 0, INFINITY, 900}}) {
    // The same tree meets each area in turn, so a zero, negative or NaN area must not spoil it for
    // the next one.
    expectSound(t, area, {6, 12});
  }
  // A chain of 500 splits is as deep as a snapshot gets; it still reads back.
  DwindleTree chain;
  for (uint32_t id = 1; id <= 500; ++id) chain.insert(id);
  const auto decoded = DwindleTree::decode(chain.snapshot()->json());
  ASSERT_TRUE(decoded.snapshot) << decoded.error;
  DwindleTree back;
  // Just two neighbours deep in the chain are live, so hundreds of splits collapse and a single
  // one is left.
  back.restore(decoded.snapshot, {250, 251});
  EXPECT_EQ(back.ids(), (Ids{250, 251}));
}

}  // namespace
}  // namespace mox
