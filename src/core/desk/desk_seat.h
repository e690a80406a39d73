// Seats of the three-column desk: a seat is a column (left side, centre, right side) and a
// place in that column's stack where one window can go. While the user drags a window the
// front end asks which seat lies under the pointer (`at`) or which side seat is nearest
// (`nearest`), previews the frame a window would get there (`preview`) and names the seat on
// screen (`label`) or from speech (`fromWords`); `order` reads a desk's windows back in the
// order the desk deals them.
//
// Positions are screen points, y growing downwards; `tile` is the tiling area. A place is an
// insertion index: 0 is the top of a side column or the first centre column, the column's
// window count means after the last, and kEnd means the end of the column whatever its count.
// Counts below 0 count as 0, and no computation here overflows or divides by zero: a NaN
// position lands on the first place, a tile of no height or width on the last.
//
// Pure values and functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/geometry.h"

namespace mox {

struct DeskSeat {
  enum class Column { left, centre, right };

  // The end of a column, whatever its count.
  static constexpr int64_t kEnd = std::numeric_limits<int64_t>::max();
  // The most windows a side column takes in `nearest`.
  static constexpr int64_t sideLimit = 3;
  // The strip at the top of the centre, in points, in which `at` offers a centre seat.
  static constexpr double topBand = 80.0;
  // The strip along each side edge of the tiling area that counts as that side column:
  // 6% of the tile width, and at least 160 points.
  static double sideBand(double tileWidth);

  Column column = Column::centre;
  int64_t index = 0;

  // The seat under the pointer; nothing in the centre below the top band. Side strips are
  // tested first, so on a tile narrower than two bands the left side wins. `centreColumns`
  // tells a centre of side-by-side columns (a place per column) from one of stacked rows (a
  // single seat, at 0).
  static std::optional<DeskSeat> at(double x, double y, const Rect& tile, int64_t leftCount,
                                    int64_t centreCount, int64_t rightCount, bool centreColumns);

  // The side seat nearest the pointer, a full side (sideLimit windows) giving way to the other;
  // nothing when both are full. When both caps are given, a side at its cap hands the window to
  // the other side's end while that side is under its own cap.
  static std::optional<DeskSeat> nearest(double x, double y, const Rect& tile, int64_t leftCount,
                                         int64_t rightCount, std::optional<int64_t> leftCap,
                                         std::optional<int64_t> rightCap);

  // The centre unchanged, then the sides taken in turn, right first; the longer side's rest
  // comes last.
  template <typename T>
  static std::vector<T> order(const std::vector<T>& centre, const std::vector<T>& right,
                              const std::vector<T>& left);

  // The frame a window would get in `seat`, where `count` windows are already in that column.
  static Rect preview(const DeskSeat& seat, const Rect& tile, double leftWidth, double rightWidth,
                      int64_t count, bool centreColumns);

  // "LEFT", "CENTRE" or "RIGHT", and for a column that already holds `count` windows the place:
  // " · TOP", " · BOTTOM" or " · <n> OF <count + 1>" (U+00B7 between blanks). A centre place
  // past the column's end reads as the last one.
  std::string label(int64_t count) const;

  // A seat from one or two spoken words: a column ("left"/"l", "right"/"r",
  // "centre"/"center"/"c"), then optionally a place ("top"/"first", "bottom"/"last" or a number
  // from 1). One word means the column's end. Any other words give nothing.
  static std::optional<DeskSeat> fromWords(const std::vector<std::string>& words);

  bool operator==(const DeskSeat&) const = default;
};

// "left", "centre" or "right".
std::string_view rawValue(DeskSeat::Column c);
// Exactly "left", "centre" or "right".
std::optional<DeskSeat::Column> columnFromRaw(std::string_view raw);

std::ostream& operator<<(std::ostream& out, const DeskSeat& seat);

template <typename T>
std::vector<T> DeskSeat::order(const std::vector<T>& centre, const std::vector<T>& right,
                               const std::vector<T>& left) {
  std::vector<T> out = centre;
  const std::size_t most = std::max(right.size(), left.size());
  for (std::size_t i = 0; i < most; ++i) {
    if (i < right.size()) out.push_back(right[i]);
    if (i < left.size()) out.push_back(left[i]);
  }
  return out;
}

}  // namespace mox
