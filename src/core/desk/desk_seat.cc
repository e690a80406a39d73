/*
 * Converts pointer positions and spoken words into seats, and seats into preview frames and
 * captions. The two pointer lookups settle the column first and then, where the index is not
 * fixed, cut the tile into even bands to find it. Previews and captions clamp the index to the
 * count they are given, which is what lets the open-ended index of a spoken seat be used as it
 * stands. No state is kept between calls, so the counts passed in must be current.
 */
#include "core/desk/desk_seat.h"

#include "base/numbers.h"
#include "base/saturating.h"
#include "base/text/case_map.h"

namespace mox {

namespace {

int64_t atLeast0(int64_t n) { return n > 0 ? n : 0; }

// The place under a coordinate in a column of `n` windows: the span cut into n + 1 equal
// bands, the band under the offset, kept within 0...n. A span of no length gives the end.
int64_t placeAt(double offset, double span, int64_t n) {
  // One window makes two bands: an offset of 450 in a span of 900 gives 0.5 * 2 = 1, the place
  // after that window.
  n = atLeast0(n);
  // Written as a negation so that a NaN span takes this exit too, before the division.
  if (!(span > 0)) return n;
  return ovix::saturating_int(offset / span * (static_cast<double>(n) + 1), 0, n);
}

}  // namespace

std::string_view rawValue(DeskSeat::Column c) {
  switch (c) {
    case DeskSeat::Column::left: return "left";
    case DeskSeat::Column::centre: return "centre";
    case DeskSeat::Column::right: return "right";
  }
  return "centre";
}

std::optional<DeskSeat::Column> columnFromRaw(std::string_view raw) {
  for (DeskSeat::Column c :
       {DeskSeat::Column::left, DeskSeat::Column::centre, DeskSeat::Column::right}) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

double DeskSeat::sideBand(double tileWidth) {
  const double share = tileWidth * 0.06;
  // A width of 3000 gives 180, while 2000 gives 120 and is raised to 160; a NaN width also ends at
  // 160.
  return share > 160 ? share : 160;
}

std::optional<DeskSeat> DeskSeat::at(double x, double y, const Rect& tile, int64_t leftCount,
                                     int64_t centreCount, int64_t rightCount,
                                     bool centreColumns) {
  const double band = sideBand(tile.w);
  // Only the inner edge of each strip is tested, so a pointer beyond the tile's left or right edge
  // still counts as that side.
  if (x < tile.x + band) return DeskSeat{Column::left, placeAt(y - tile.y, tile.h, leftCount)};
  if (x > tile.x + tile.w - band) {
    return DeskSeat{Column::right, placeAt(y - tile.y, tile.h, rightCount)};
  }
  // The negated test makes a NaN y give no seat, like a y below the band.
  if (!(y < tile.y + topBand)) return std::nullopt;
  if (!centreColumns) return DeskSeat{Column::centre, 0};
  return DeskSeat{Column::centre, placeAt(x - tile.x, tile.w, centreCount)};
}

std::optional<DeskSeat> DeskSeat::nearest(double x, double y, const Rect& tile,
                                          int64_t leftCount, int64_t rightCount,
                                          std::optional<int64_t> leftCap,
                                          std::optional<int64_t> rightCap) {
  leftCount = atLeast0(leftCount);
  rightCount = atLeast0(rightCount);
  bool right;
  if (leftCount >= sideLimit) {
    if (rightCount >= sideLimit) return std::nullopt;
    // With the left full, the pointer's x no longer matters.
    right = true;
  } else {
    // The exact middle goes right, and a NaN x goes left. The left side is known to have room
    // here, so a full right side can fall back to it.
    right = x >= tile.x + tile.w * 0.5 && rightCount < sideLimit;
  }
  // Caps act only as a pair. With the pointer on the left, 2 windows under a left cap of 2 and 1
  // under a right cap of 2, the result is the right side at index 1. If the other side is at its
  // cap too, the pointer's side stands.
  if (leftCap && rightCap) {
    if (!right && leftCount >= *leftCap && rightCount < *rightCap) {
      return DeskSeat{Column::right, rightCount};
    }
    if (right && rightCount >= *rightCap && leftCount < *leftCap) {
      return DeskSeat{Column::left, leftCount};
    }
  }
  return right ? DeskSeat{Column::right, placeAt(y - tile.y, tile.h, rightCount)}
               : DeskSeat{Column::left, placeAt(y - tile.y, tile.h, leftCount)};
}

Rect DeskSeat::preview(const DeskSeat& seat, const Rect& tile, double leftWidth,
                       double rightWidth, int64_t count, bool centreColumns) {
  count = atLeast0(count);
  const double n = static_cast<double>(count) + 1;
  // The new window is counted in `n`, and kEnd clamps to `count`. With 2 windows in a side column
  // of a tile 900 high, kEnd gives k = 2: a frame 300 high, starting 600 below the top.
  const double k = static_cast<double>(std::clamp<int64_t>(seat.index, 0, count));
  switch (seat.column) {
    case Column::left:
      return Rect{tile.x, tile.y + k * tile.h / n, leftWidth, tile.h / n};
    case Column::right:
      return Rect{tile.x + tile.w - rightWidth, tile.y + k * tile.h / n, rightWidth, tile.h / n};
    case Column::centre: {
      const double start = tile.x + leftWidth;
      const double width = tile.w - leftWidth - rightWidth;
      if (centreColumns) return Rect{start + k * width / n, tile.y, width / n, tile.h};
      return Rect{start, tile.y + k * tile.h / n, width, tile.h / n};
    }
  }
  return tile;
}

std::string DeskSeat::label(int64_t count) const {
  std::string out = ovix::text::to_upper(rawValue(column));
  count = atLeast0(count);
  if (count == 0) return out;
  const int64_t place = std::clamp<int64_t>(index, 0, count);
  // The sums saturate because `count`, and so `place`, may be the largest int64_t.
  auto of = [&] {
    return " \u00B7 " + std::to_string(ovix::saturating_add(place, 1)) + " OF " +
           std::to_string(ovix::saturating_add(count, 1));
  };
  // The centre leaves before the top and bottom tests, so its places are always numbered: kEnd
  // with 2 windows reads "3 OF 3".
  if (column == Column::centre) return out + of();
  if (place == 0) return out + " \u00B7 TOP";
  if (place >= count) return out + " \u00B7 BOTTOM";
  return out + of();
}

std::optional<DeskSeat> DeskSeat::fromWords(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > 2) return std::nullopt;
  const std::string first = ovix::text::to_lower(words[0]);
  Column column;
  if (first == "left" || first == "l") {
    column = Column::left;
  } else if (first == "right" || first == "r") {
    column = Column::right;
  } else if (first == "centre" || first == "center" || first == "c") {
    column = Column::centre;
  } else {
    return std::nullopt;
  }
  if (words.size() == 1) return DeskSeat{column, kEnd};
  const std::string place = ovix::text::to_lower(words[1]);
  if (place == "top" || place == "first") return DeskSeat{column, 0};
  if (place == "bottom" || place == "last") return DeskSeat{column, kEnd};
  const std::optional<int64_t> n = ovix::text::parse_int(place);
  if (!n || *n < 1) return std::nullopt;
  // Spoken numbers start at 1, so "left 2" becomes index 1. No upper bound is applied, as the
  // column's count is not known here.
  return DeskSeat{column, *n - 1};
}

std::ostream& operator<<(std::ostream& out, const DeskSeat& seat) {
  return out << "(" << rawValue(seat.column) << ", " << seat.index << ")";
}

}  // namespace mox
