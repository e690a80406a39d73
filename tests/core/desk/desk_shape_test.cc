/*
 * Checks the desk shape: how many windows sit left, in the centre and right, with the centre split
 * into columns or rows. A shape is written as a spec and read back from it, enumerated for a
 * number of windows and a tile width, and finally used to deal windows to seats by priority. Text
 * is held to strict bounds, while shapes built in code may carry extreme counts, so counting and
 * dealing have to cope with those as well. The names stored for priorities, ambient apps and
 * presets are pinned at the end.
 */
#include "core/desk/desk_shape.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Centre = DeskShape::Centre;
// The negative limit is written -kMax - 1 below, because negating the lowest int64_t itself would
// overflow.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Reads a spec that the test expects to be valid. On failure it records the text and returns a
// default shape, so the caller's remaining checks still run instead of dereferencing an empty
// optional.
DeskShape shape(std::string_view text) {
  const std::optional<DeskShape> s = DeskShape::fromSpec(text);
  EXPECT_TRUE(s.has_value()) << text;
  return s.value_or(DeskShape{});
}

// Columns are written as one "1" for each column, rows as a single count with an "r", so the two
// kinds of centre cannot be confused.
TEST(DeskShape, SpecText) {
  EXPECT_EQ((DeskShape{1, Centre::columns(2), 1}.spec()), "1 | 1 1 | 1");
  EXPECT_EQ((DeskShape{2, Centre::rows(3), 2}.spec()), "2 | 3r | 2");
  EXPECT_EQ((DeskShape{0, Centre::columns(1), 0}.spec()), "0 | 1 | 0");
}

TEST(DeskShape, ReadsSpacingAndStrayBarsLeniently) {
  // Empty parts between bars are dropped, and Unicode spaces are trimmed like ASCII ones. The
  // no-break space stands in a literal of its own because a hex escape takes in every hex digit
  // that follows, and would swallow the 2.
  for (const char* text : {"2 | 1 1 | 2", "2|1 1|2", "  2 |  1   1  | 2\t", "\t2\t|\t1 1\t|\t2",
                           "|2 | 1 1 | 2|", "2 || 1 1 ||| 2", "+2 | 1 1 | 2",
                           "\xC2\xA0" "2 | 1 1 | 2\xE2\x80\x83"}) {
    // Comparing the written form shows that every spelling ends in the same canonical text.
    EXPECT_EQ(shape(text).spec(), "2 | 1 1 | 2") << text;
  }
  EXPECT_EQ(shape("0 | 10r | 3"), (DeskShape{0, Centre::rows(10), 3}));
  EXPECT_EQ(shape("1 | +5r | 1").spec(), "1 | 5r | 1");
  EXPECT_EQ(shape("3 | 64r | 3").centre, Centre::rows(64));
}

TEST(DeskShape, RefusesMalformedText) {
  for (const char* text : {
           "", "2 | 1 1 | 2 | 1", "2 || 2", "2 | 1 1 1 1 | 2", "2 | 11 | 2", "2 | 0r | 2",
           "2 | -1r | 2", "2 | r | 2", "2 | 3R | 2", "2 |   | 2", "4 | 1 | 0", "-1 | 1 | 0",
           "1 | 1 | 1\n", "1 | 1\t1 | 1", "1 | 2 | 1", "1 | 1 x | 1", "1.0 | 1 | 1",
           "1 | 2 r | 1",
           // No desk stacks more than 64 rows, and no count may overflow.
           "3 | 65r | 3", "3 | 9223372036854775807r | 3", "3 | 9223372036854775808r | 3",
           "3 | 99999999999999999999999r | 3"}) {
    // Leniency stops at the parts themselves: a part holding just spaces is refused although an
    // empty one is skipped, a tab trims the ends but does not separate columns, and a newline is
    // not trimmed at all.
    EXPECT_EQ(DeskShape::fromSpec(text), std::nullopt) << text;
  }
}

TEST(DeskShape, EveryShapeWithinBoundsReadsBackFromItsSpec) {
  for (int64_t l = 0; l <= 3; ++l) {
    for (int64_t r = 0; r <= 3; ++r) {
      for (int64_t n = 1; n <= 3; ++n) {
        const DeskShape s{l, Centre::columns(n), r};
        EXPECT_EQ(DeskShape::fromSpec(s.spec()), s) << s;
      }
      // Rows go up to the parser's own limit, so a changed kMaxRows is followed here without an
      // edit.
      for (int64_t n = 1; n <= DeskShape::kMaxRows; ++n) {
        const DeskShape s{l, Centre::rows(n), r};
        EXPECT_EQ(DeskShape::fromSpec(s.spec()), s) << s;
      }
    }
  }
}

TEST(DeskShape, CountsSaturateForShapesMadeInCode) {
  EXPECT_EQ(shape("2 | 3r | 1").count(), 6);
  EXPECT_TRUE(shape("2 | 1 1 | 1").centreColumns());
  EXPECT_FALSE(shape("2 | 3r | 1").centreColumns());
  // 3 + kMax + 3 stays at kMax instead of wrapping to a negative count; the next line does the
  // same at the lower end.
  EXPECT_EQ((DeskShape{3, Centre::rows(kMax), 3}.count()), kMax);
  EXPECT_EQ((DeskShape{-3, Centre::rows(-kMax - 1), 0}.count()), -kMax - 1);
}

std::vector<std::string> specs(const std::vector<DeskShape>& shapes) {
  std::vector<std::string> out;
  for (const DeskShape& s : shapes) out.push_back(s.spec());
  return out;
}

TEST(DeskShape, EnumeratesExactShapesFirstThenEachLargerTotal) {
  // Side 400 on a 1600 tile: sides count as a fixed 500, so both sides leave 600 points and
  // at most one centre column.
  EXPECT_EQ(specs(DeskShape::enumerate(3, 1600, 500, 0.25, 1, 2, 100)),
            (std::vector<std::string>{"0 | 1 1 1 | 0", "1 | 1 | 1", "0 | 3r | 0", "0 | 1 1 | 1",
                                      "1 | 1 1 | 0", "0 | 2r | 1", "1 | 2r | 0", "0 | 1 | 2",
                                      "2 | 1 | 0", "1 | 2r | 1", "0 | 4r | 0"}));
  // The last argument cuts the ordered list, so the caller keeps its first entries: here the first
  // three of the list above.
  EXPECT_EQ(specs(DeskShape::enumerate(3, 1600, 500, 0.25, 1, 2, 3)),
            (std::vector<std::string>{"0 | 1 1 1 | 0", "1 | 1 | 1", "0 | 3r | 0"}));
  // Without headroom only the exact shapes; a wider side counts as itself (1200 * 0.5 = 600
  // leaves nothing for the centre once both sides are in use).
  for (const DeskShape& s : DeskShape::enumerate(4, 1200, 300, 0.5, 0, 5, 100)) {
    // The fifth argument is the headroom; at 0 no shape with a spare seat may appear.
    EXPECT_EQ(s.count(), 4) << s;
    if (s.left > 0 && s.right > 0) {
      EXPECT_FALSE(s.centreColumns()) << s;
    }
  }
}

TEST(DeskShape, EnumerateEdges) {
  EXPECT_TRUE(DeskShape::enumerate(0, 2000, 500, 0.2, 2, 2, 10).empty());
  EXPECT_TRUE(DeskShape::enumerate(-5, 2000, 500, 0.2, 2, 2, 10).empty());
  // One column needs 500 points and the tile has exactly 500, so the bound is inclusive.
  EXPECT_EQ(DeskShape::enumerate(1, 500, 500, 0.2, 0, 0, 10).front().spec(), "0 | 1 | 0");
  // Too narrow for any column: only rows shapes remain.
  for (const DeskShape& s : DeskShape::enumerate(3, 100, 500, 0.2, 0, 0, 100)) {
    EXPECT_FALSE(s.centreColumns()) << s;
  }
  // Beyond twelve windows no shape seats them; huge or negative arguments end at once.
  EXPECT_TRUE(DeskShape::enumerate(13, 2000, 500, 0.2, 5, 5, 100).empty());
  EXPECT_TRUE(DeskShape::enumerate(kMax, 2000, 500, 0.2, kMax, kMax, kMax).empty());
  // Huge headroom must not overflow the total or suppress the shapes that do exist.
  EXPECT_FALSE(DeskShape::enumerate(1, 2000, 500, 0.2, kMax, kMax, kMax).empty());
  EXPECT_TRUE(DeskShape::enumerate(2, 2000, 500, 0.2, -1, -1, -1).empty());
  // With NaN widths no column counts as fitting, so the rows shape comes first.
  EXPECT_EQ(DeskShape::enumerate(2, NAN, NAN, NAN, 1, 1, 100).front().spec(), "0 | 2r | 0");
}

TEST(DeskShape, DealsByPriorityAndAlternatesTheSides) {
  const std::map<std::string, Priority> prio{{"f1", Priority::focus},   {"f2", Priority::focus},
                                             {"n1", Priority::normal},  {"n2", Priority::normal},
                                             {"n3", Priority::normal},  {"a1", Priority::ambient},
                                             {"a2", Priority::ambient}};
  // at() throws for a window missing from the map, so a mistyped name stops the test rather than
  // passing with some default priority.
  auto of = [&](const std::string& w) { return prio.at(w); };
  using L = std::vector<std::string>;

  // Left 1, right 3: the side windows go right, left, right, right, right.
  auto d = shape("1 | 1 | 3").deal(L{"n1", "n2", "n3", "f1", "f2", "a1"}, of);
  EXPECT_EQ(d.centre, L{"f1"});
  // Focus windows take the centre first; what is left is dealt to the sides as ambient, then
  // normal, then focus, each group in its given order. That is why f2 comes last.
  EXPECT_EQ(d.sides, (L{"a1", "n1", "n2", "n3", "f2"}));
  EXPECT_EQ(d.right, (L{"a1", "n2", "n3", "f2"}));
  EXPECT_EQ(d.left, L{"n1"});

  // More windows than seats: the surplus alternates again, right first.
  d = shape("1 | 1 | 1").deal(L{"n1", "n2", "n3", "a1", "a2", "f1"}, of);
  EXPECT_EQ(d.centre, L{"f1"});
  EXPECT_EQ(d.right, (L{"a1", "n1", "n3"}));
  EXPECT_EQ(d.left, (L{"a2", "n2"}));

  // Ambient windows reach the centre only after every focus and normal one.
  d = shape("0 | 2r | 0").deal(L{"a1", "n1", "f1"}, of);
  EXPECT_EQ(d.centre, (L{"f1", "n1"}));
  EXPECT_EQ(d.sides, L{"a1"});
  // With a third row there is room left after f1 and n1, so a1 moves in from the side.
  EXPECT_EQ(shape("0 | 3r | 0").deal(L{"a1", "n1", "f1"}, of).centre, (L{"f1", "n1", "a1"}));

  // A shape made in code with a negative centre seats no one.
  d = DeskShape{0, Centre::rows(-2), 0}.deal(L{"n1"}, of);
  EXPECT_TRUE(d.centre.empty());
  // The right has no seat either, but surplus windows are still placed, right first, so none is
  // lost.
  EXPECT_EQ(d.right, L{"n1"});
}

TEST(DeskShape, NamedValues) {
  EXPECT_EQ(priorityFromRaw("ambient"), Priority::ambient);
  EXPECT_EQ(priorityFromRaw("Focus"), std::nullopt);
  EXPECT_EQ(rawValue(Priority::normal), "normal");

  EXPECT_EQ(AmbientApps::bundles().size(), 16u);
  EXPECT_EQ(AmbientApps::names().size(), 8u);
  EXPECT_TRUE(AmbientApps::bundles().contains("com.apple.mail"));
  EXPECT_TRUE(AmbientApps::names().contains("MOX\xC2\xB7TV"));
  EXPECT_FALSE(AmbientApps::names().contains("mail"));

  const std::vector<std::pair<std::string, std::string>> presets{
      {"columns", "COLUMNS"}, {"rows", "ROWS"}, {"grid", "2-COL GRID"},
      {"main-stack", "MAIN + STACK"}};
  // The index ties the order of kAllDwindlePresets to this list, so reordering the presets fails
  // here.
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(rawValue(kAllDwindlePresets[i]), presets[i].first);
    EXPECT_EQ(label(kAllDwindlePresets[i]), presets[i].second);
    EXPECT_EQ(dwindlePresetFromRaw(presets[i].first), kAllDwindlePresets[i]);
  }
  EXPECT_EQ(dwindlePresetFromRaw("mainStack"), std::nullopt);
}

}  // namespace
}  // namespace mox
