/*
 * Does the arithmetic on rectangles, gaps and rails that turns a layout's raw output into an
 * Arrangement, and maps the two enums to and from their texts. A layout's tiles are narrowed by
 * applyInnerGap(), while Arrangement::make() takes finished frames and handles just the outer gap
 * and the rail ends. Sizes computed here floor at 0, but origins move by the full amount.
 */
#include "core/common/geometry.h"

#include <cmath>

namespace mox {

// With w = 15 and d = 10 the width is (15 - 10) - 10 = -5, floored to 0, and the origin still
// lands at x + 10, not at the middle.
Rect Rect::inset(double d) const {
  return Rect{x + d, y + d, flooredAt0((w - d) - d), flooredAt0((h - d) - d)};
}

Rect Rect::inset(double left, double top, double right, double bottom) const {
  return Rect{x + left, y + top, flooredAt0((w - left) - right), flooredAt0((h - top) - bottom)};
}

// A point on the edge shared by two tiles is inside both, so the order in which a caller tests
// them decides.
bool Rect::contains(Point p) const {
  return x <= p.x && p.x <= x + w && y <= p.y && p.y <= y + h;
}

// A rectangle of zero size strictly inside another still intersects it.
bool Rect::intersects(const Rect& r) const {
  return x < r.x + r.w && r.x < x + w && y < r.y + r.h && r.y < y + h;
}

std::string_view rawValue(GapScale s) {
  switch (s) {
    case GapScale::full: return "full";
    case GapScale::half: return "half";
    case GapScale::off: return "off";
  }
  // Reached only by a value cast from outside the enum; suffix() and applied() likewise treat it
  // as full, while cycle() leaves it unchanged.
  return "full";
}

std::optional<GapScale> gapScaleFromRaw(std::string_view raw) {
  for (GapScale s : kAllGapScales) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view suffix(GapScale s) {
  switch (s) {
    case GapScale::full: return "";
    case GapScale::half: return " \u00B7HALF";
    case GapScale::off: return " \u00B7NOGAP";
  }
  return "";
}

bool railsVisible(GapScale s) { return s != GapScale::off; }

Gaps applied(GapScale s, double inner, double outer) {
  switch (s) {
    case GapScale::full: return Gaps{inner, outer};
    case GapScale::half: return Gaps{inner * 0.5, outer * 0.5};
    case GapScale::off: return Gaps{0, 0};
  }
  return Gaps{inner, outer};
}

void cycle(GapScale& s) {
  switch (s) {
    case GapScale::full: s = GapScale::half; return;
    case GapScale::half: s = GapScale::off; return;
    case GapScale::off: s = GapScale::full; return;
  }
}

bool Rail::isHorizontal() const { return std::fabs(from.y - to.y) < 0.001; }

Point Rail::mid() const { return Point{(from.x + to.x) * 0.5, (from.y + to.y) * 0.5}; }

Arrangement Arrangement::make(const Rect& area, const Gaps& gaps, std::map<uint32_t, Rect> frames,
                              const std::vector<Rail>& rails) {
  const double o = gaps.outer;
  const double half = o * 0.5;
  Arrangement out;
  out.area = area;
  out.tileArea = area.inset(o);
  out.frames = std::move(frames);

  // Rails are laid along the whole line between boxes; where an end touches the tiled area's
  // edge it is carried on to the middle of the outer gap, so the rail reaches the screen's edge
  // of the desk rather than stopping short of it.
  const double left = area.x + o;
  const double top = area.y + o;
  // Taken from the floored tile area, so an area narrower than both margins gives right == left,
  // never less.
  const double right = left + out.tileArea.w;
  const double bottom = top + out.tileArea.h;
  out.rails.reserve(rails.size());
  // Works on a copy. `from` must be the smaller end: it is compared with left or top only, so a
  // reversed rail would not be extended.
  for (Rail r : rails) {
    if (r.isHorizontal()) {
      // Shifts rather than snaps: with left = 10 and half = 5, an end at 10.4 goes to 5.4.
      if (std::fabs(r.from.x - left) < 0.5) r.from.x = r.from.x - half;
      if (std::fabs(r.to.x - right) < 0.5) r.to.x = r.to.x + half;
    } else {
      if (std::fabs(r.from.y - top) < 0.5) r.from.y = r.from.y - half;
      if (std::fabs(r.to.y - bottom) < 0.5) r.to.y = r.to.y + half;
    }
    out.rails.push_back(r);
  }

  // An area of 100 by 50 at the origin with an outer gap of 10 gives (5, 5, 90, 40).
  out.outerRail = Rect{area.x + half, area.y + half, flooredAt0((area.w - half) - half),
                       flooredAt0((area.h - half) - half)};
  return out;
}

// In a container 100 wide with g = 4, a tile at x = 50, w = 50 becomes x = 54, w = 46; its left
// neighbour ends at 46, leaving 8 between them.
Rect applyInnerGap(const Rect& r, const Rect& c, double g) {
  const double left = std::fabs(r.x - c.x) < 0.5 ? 0 : g;
  const double top = std::fabs(r.y - c.y) < 0.5 ? 0 : g;
  const double right = std::fabs((r.x + r.w) - (c.x + c.w)) < 0.5 ? 0 : g;
  const double bottom = std::fabs((r.y + r.h) - (c.y + c.h)) < 0.5 ? 0 : g;
  return Rect{r.x + left, r.y + top, flooredAt0((r.w - left) - right),
              flooredAt0((r.h - top) - bottom)};
}

std::string_view rawValue(LayoutKind k) {
  return k == LayoutKind::dwindle ? "dwindle" : "masterCenter";
}

// Searches through rawValue(), so the accepted texts cannot drift from the written ones.
std::optional<LayoutKind> layoutKindFromRaw(std::string_view raw) {
  for (LayoutKind k : kAllLayoutKinds) {
    if (rawValue(k) == raw) return k;
  }
  return std::nullopt;
}

std::string_view label(LayoutKind k) {
  return k == LayoutKind::dwindle ? "DWINDLE" : "MASTER\u00B7C";
}

LayoutKind next(LayoutKind k) {
  return k == LayoutKind::dwindle ? LayoutKind::masterCenter : LayoutKind::dwindle;
}

std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

std::ostream& operator<<(std::ostream& out, const Rail& r) {
  return out << "rail " << r.tag << " " << r.from << "-" << r.to;
}

}  // namespace mox
