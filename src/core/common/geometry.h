// The plain values the desk's tiling layouts speak in: points and rectangles in screen points
// (doubles, y growing downwards from the top of the screen), the two gap widths and the gap
// scale that cycles through them, the rails drawn on the lines between tiles, the result of one
// layout pass (`Arrangement`), the choice between the two layouts (`LayoutKind`) and the
// interface through which the front end drags a rail of either layout (`ResizableLayout`).
//
// Everything here is a value or a pure function. The layouts compare frames exactly, so these
// sources are built with -ffp-contract=off: a fused multiply-add would move a frame by a point.
//
// "Floored at 0" means the value itself when it is >= 0 and 0 otherwise, so a NaN also gives 0.
// Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace mox {

// `v` when v >= 0, else 0 (NaN included).
inline double flooredAt0(double v) { return v >= 0 ? v : 0; }

// `v` kept within [lo, hi]; NaN gives `lo`. The layouts clamp settings and ratios with it, so a
// NaN handed in lands on the lower bound instead of travelling into every frame.
inline double clampedTo(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v <= hi ? v : hi;
}

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// A rectangle by origin and size. Sizes are stored as given: a negative size is not corrected.
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  double minX() const { return x; }
  double minY() const { return y; }
  double maxX() const { return x + w; }
  double maxY() const { return y + h; }
  double midX() const { return x + w * 0.5; }
  double midY() const { return y + h * 0.5; }

  // Moves every edge inward by d; the size floors at 0 but the origin still moves by d.
  Rect inset(double d) const;
  Rect inset(double left, double top, double right, double bottom) const;
  // All four edges count as inside.
  bool contains(Point p) const;
  // Strict: rectangles that only share an edge or a corner do not intersect.
  bool intersects(const Rect& r) const;

  bool operator==(const Rect&) const = default;
};

struct Gaps {
  double inner = 0;  // taken off each side of a tile that is not on the tiled area's edge
  double outer = 0;  // the margin between the whole area and the tiles
  static constexpr Gaps zero() { return Gaps{0, 0}; }
  bool operator==(const Gaps&) const = default;
};

// Full gaps, half gaps or none; the desk cycles full -> half -> off -> full.
enum class GapScale { full, half, off };

inline constexpr std::array<GapScale, 3> kAllGapScales{GapScale::full, GapScale::half,
                                                       GapScale::off};
std::string_view rawValue(GapScale s);
// Exactly "full", "half" or "off" (case-sensitive).
std::optional<GapScale> gapScaleFromRaw(std::string_view raw);
// "", " ·HALF" or " ·NOGAP" (a blank, then U+00B7).
std::string_view suffix(GapScale s);
bool railsVisible(GapScale s);
Gaps applied(GapScale s, double inner, double outer);
void cycle(GapScale& s);

// A line between two neighbouring tiles that the user can drag. `tag` names the split the rail
// moves; it belongs to the layout that produced it and is renumbered by every arrangement.
struct Rail {
  enum class Kind { split };

  Point from;  // the end with the smaller coordinate along the rail
  Point to;
  Kind kind = Kind::split;
  int tag = 0;

  // Ends that differ in y by less than 0.001 make a horizontal rail.
  bool isHorizontal() const;
  Point mid() const;

  bool operator==(const Rail&) const = default;
};

// The result of one layout pass: the frames of the windows after inner gaps, and the rails to
// draw, with the rail ends that touch the tiled area's edge pushed out into the outer gap.
struct Arrangement {
  Rect area;                         // what the layout was asked to fill
  Rect tileArea;                     // area inset by the outer gap
  std::map<uint32_t, Rect> frames;   // window id -> frame
  std::vector<Rail> rails;           // in the order the layout produced them
  Rect outerRail;                    // the rectangle through the middle of the outer gap

  // Builds the result from what a layout laid out; `gaps.inner` plays no part here.
  static Arrangement make(const Rect& area, const Gaps& gaps, std::map<uint32_t, Rect> frames,
                          const std::vector<Rail>& rails);

  bool operator==(const Arrangement&) const = default;
};

// The frame of a tile laid out at `frame` inside `container`: each side that lies on the
// container's edge (within 0.5) keeps no gap, every other side loses `inner`, so neighbouring
// tiles end up 2 * inner apart. The size floors at 0.
Rect applyInnerGap(const Rect& frame, const Rect& container, double inner);

enum class LayoutKind { dwindle, masterCenter };

inline constexpr std::array<LayoutKind, 2> kAllLayoutKinds{LayoutKind::dwindle,
                                                           LayoutKind::masterCenter};
std::string_view rawValue(LayoutKind k);
// Exactly "dwindle" or "masterCenter".
std::optional<LayoutKind> layoutKindFromRaw(std::string_view raw);
// "DWINDLE" or "MASTER·C".
std::string_view label(LayoutKind k);
// The following kind, wrapping round.
LayoutKind next(LayoutKind k);

// A layout whose rails the front end can drag without knowing which layout it is. Adopted by
// the two tiling layouts, which the front end holds by reference and calls from one thread.
class ResizableLayout {
 public:
  virtual ~ResizableLayout() = default;
  // Moves the split or side rail that `tag` names by `byPixels` points. An unknown tag does
  // nothing.
  virtual void resize(int tag, double byPixels) = 0;
};

// For test failure messages.
std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, const Rail& r);

}  // namespace mox
