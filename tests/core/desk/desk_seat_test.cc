#include "core/desk/desk_seat.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mox {
namespace {

using Column = DeskSeat::Column;
constexpr int64_t kEnd = DeskSeat::kEnd;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DeskSeat, SideBandHasAMinimum) {
  EXPECT_EQ(DeskSeat::sideBand(2000), 160);
  EXPECT_EQ(DeskSeat::sideBand(3000), 180);
  EXPECT_EQ(DeskSeat::sideBand(kNaN), 160);
}

TEST(DeskSeat, SeatUnderThePointer) {
  const Rect tile{100, 50, 2000, 1000};  // side bands 160 wide, up to x 260 and from x 1940
  const struct {
    double x, y;
    bool columns;
    std::optional<DeskSeat> seat;
  } cases[] = {
      {150, 50, true, DeskSeat{Column::left, 0}},
      {150, 1049, true, DeskSeat{Column::left, 2}},   // three bands for two windows
      {150, 550, true, DeskSeat{Column::left, 1}},
      {150, 5000, true, DeskSeat{Column::left, 2}},   // beyond the tile: the last place
      {150, -500, true, DeskSeat{Column::left, 0}},
      {150, kNaN, true, DeskSeat{Column::left, 0}},
      {2000, 400, true, DeskSeat{Column::right, 0}},  // right holds no window
      {1000, 50 + 79, true, DeskSeat{Column::centre, 1}},
      {1000, 50 + 80, true, std::nullopt},            // below the top band
      {101, 0, true, DeskSeat{Column::left, 0}},
      {400, 60, true, DeskSeat{Column::centre, 0}},   // centre index over the full width
      {1800, 60, true, DeskSeat{Column::centre, 3}},
      {1800, 60, false, DeskSeat{Column::centre, 0}},  // a rows centre has one seat
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeskSeat::at(c.x, c.y, tile, 2, 3, 0, c.columns), c.seat) << c.x << "," << c.y;
  }
  // A tile narrower than two bands: the left side wins; a tile of no height gives the end.
  EXPECT_EQ(DeskSeat::at(150, 0, Rect{0, 0, 300, 100}, 1, 1, 1, true),
            (DeskSeat{Column::left, 0}));
  EXPECT_EQ(DeskSeat::at(10, 0, Rect{0, 0, 300, 0}, 4, 1, 1, true), (DeskSeat{Column::left, 4}));
  // Counts beyond reason neither overflow nor go negative.
  EXPECT_EQ(DeskSeat::at(10, 100, Rect{0, 0, 300, 100}, kEnd, 1, 1, true)->index, kEnd);
  EXPECT_EQ(DeskSeat::at(10, 99, Rect{0, 0, 300, 100}, -7, 1, 1, true)->index, 0);
}

TEST(DeskSeat, NearestSideSeat) {
  const Rect tile{0, 0, 2000, 900};
  const struct {
    double x;
    int64_t left, right;
    std::optional<int64_t> leftCap, rightCap;
    std::optional<DeskSeat> seat;
  } cases[] = {
      {100, 0, 0, {}, {}, DeskSeat{Column::left, 0}},
      {1500, 0, 0, {}, {}, DeskSeat{Column::right, 0}},
      {1500, 2, 3, {}, {}, DeskSeat{Column::left, 0}},  // the right is full
      {100, 3, 1, {}, {}, DeskSeat{Column::right, 0}},  // the left is full
      {100, 3, 3, {}, {}, std::nullopt},
      {100, 2, 1, 2, 3, DeskSeat{Column::right, 1}},    // the left is at its cap
      {1500, 0, 2, 3, 2, DeskSeat{Column::left, 0}},
      {100, 2, 1, 2, std::nullopt, DeskSeat{Column::left, 0}},  // one cap alone is ignored
      {100, 2, 3, 2, 3, DeskSeat{Column::left, 0}},     // both at their caps
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeskSeat::nearest(c.x, 100, tile, c.left, c.right, c.leftCap, c.rightCap), c.seat)
        << c.x << " " << c.left << "/" << c.right;
  }
}

TEST(DeskSeat, ReadingOrderAlternatesRightFirst) {
  using V = std::vector<std::string>;
  EXPECT_EQ(DeskSeat::order(V{"a"}, V{"b", "c", "d"}, V{"e"}), (V{"a", "b", "e", "c", "d"}));
  EXPECT_EQ(DeskSeat::order(V{}, V{"b"}, V{"e", "f", "g"}), (V{"b", "e", "f", "g"}));
  EXPECT_EQ(DeskSeat::order(V{"a", "z"}, V{}, V{}), (V{"a", "z"}));
}

TEST(DeskSeat, PreviewFrames) {
  const Rect tile{10, 20, 1200, 900};
  const struct {
    DeskSeat seat;
    int64_t count;
    bool columns;
    Rect frame;
  } cases[] = {
      {{Column::left, 1}, 2, true, {10, 320, 200, 300}},
      {{Column::left, kEnd}, 2, true, {10, 620, 200, 300}},  // past the end: the last place
      {{Column::right, 0}, 0, true, {910, 20, 300, 900}},
      {{Column::centre, 1}, 1, true, {560, 20, 350, 900}},
      {{Column::centre, 1}, 1, false, {210, 470, 700, 450}},
      {{Column::left, -3}, 2, true, {10, 20, 200, 300}},
      {{Column::left, 0}, -1, true, {10, 20, 200, 900}},     // no count below zero
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeskSeat::preview(c.seat, tile, 200, 300, c.count, c.columns), c.frame)
        << c.seat << " count " << c.count;
  }
  const Rect huge = DeskSeat::preview({Column::right, kEnd}, tile, 200, 300, kEnd, true);
  EXPECT_TRUE(std::isfinite(huge.y) && std::isfinite(huge.h));
}

TEST(DeskSeat, Labels) {
  const struct {
    DeskSeat seat;
    int64_t count;
    const char* label;
  } cases[] = {
      {{Column::left, 0}, 0, "LEFT"},
      {{Column::left, 0}, 2, "LEFT \u00B7 TOP"},
      {{Column::left, 2}, 2, "LEFT \u00B7 BOTTOM"},
      {{Column::left, kEnd}, 2, "LEFT \u00B7 BOTTOM"},
      {{Column::right, 2}, 3, "RIGHT \u00B7 3 OF 4"},
      {{Column::centre, 1}, 2, "CENTRE \u00B7 2 OF 3"},
      {{Column::centre, 5}, 0, "CENTRE"},
      // A spoken centre seat is at the column's end: it reads as the last place.
      {{Column::centre, kEnd}, 2, "CENTRE \u00B7 3 OF 3"},
      {{Column::centre, kEnd}, kEnd, "CENTRE \u00B7 9223372036854775807 OF 9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.seat.label(c.count), c.label) << c.seat;
}

TEST(DeskSeat, SeatFromWords) {
  using W = std::vector<std::string>;
  const struct {
    W words;
    std::optional<DeskSeat> seat;
  } cases[] = {
      {{"right", "2"}, DeskSeat{Column::right, 1}},
      {{"Left", "TOP"}, DeskSeat{Column::left, 0}},
      {{"l", "first"}, DeskSeat{Column::left, 0}},
      {{"center", "last"}, DeskSeat{Column::centre, kEnd}},
      {{"r", "bottom"}, DeskSeat{Column::right, kEnd}},
      {{"C"}, DeskSeat{Column::centre, kEnd}},
      {{"centre", "+3"}, DeskSeat{Column::centre, 2}},
      {{"right", "0"}, std::nullopt},
      {{"right", "-1"}, std::nullopt},
      {{"right", "two"}, std::nullopt},
      {{"right", " 2"}, std::nullopt},
      {{"right", "99999999999999999999"}, std::nullopt},
      {{"left", "top", "extra"}, std::nullopt},
      {{"middle"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeskSeat::fromWords(c.words), c.seat) << testing::PrintToString(c.words);
  }
}

TEST(DeskSeat, ColumnRawValues) {
  for (Column c : {Column::left, Column::centre, Column::right}) {
    EXPECT_EQ(columnFromRaw(rawValue(c)), c);
  }
  EXPECT_EQ(columnFromRaw("center"), std::nullopt);
  EXPECT_EQ(columnFromRaw("Left"), std::nullopt);
}

}  // namespace
}  // namespace mox
