/*
 * Works in two independent halves. For the Dock, `band` measures how much of the screen edge is
 * claimed, and both the click strip and the reduced visible area are cut from that one figure, so
 * they agree on where the Dock ends. For windows, the tests compare the size an app took with its
 * slot, some in either direction and some for growth alone.
 */
#include "core/desk/desk_fit.h"

#include <cmath>

namespace mox::DeskFit {

std::string_view rawValue(DockSide side) {
  switch (side) {
    case DockSide::left: return "left";
    case DockSide::right: return "right";
    case DockSide::bottom: return "bottom";
    case DockSide::none: return "none";
  }
  return "none";
}

// Compares against `rawValue` itself, so the two directions of the mapping cannot disagree; case
// matters.
std::optional<DockSide> dockSideFromRaw(std::string_view raw) {
  for (DockSide s : {DockSide::left, DockSide::right, DockSide::bottom, DockSide::none}) {
    if (rawValue(s) == raw) return s;
  }
  return std::nullopt;
}

// A 48-point tile gives 68; a 70-point tile would give 90 and is held to 80.
double dockStrip(double tile) { return clampedTo(tile + 20, 12, 80); }

namespace {

// The band the Dock claims on its side (the caller has ruled out `none`).
double band(const Rect& screen, const Rect& visible, DockSide dock, bool autohide, double tile) {
  double gap = 0;
  switch (dock) {
    case DockSide::left: gap = visible.x - screen.x; break;
    case DockSide::right: gap = (screen.x + screen.w) - (visible.x + visible.w); break;
    case DockSide::bottom: gap = (screen.y + screen.h) - (visible.y + visible.h); break;
    case DockSide::none: return 0;
  }
  if (!autohide) return gap;
  const double strip = dockStrip(tile);
  // Takes the larger of the two, so a hidden Dock that leaves a 4-point gap with 48-point tiles
  // still claims 68.
  return gap > strip ? gap : strip;
}

}  // namespace

std::optional<Rect> dockPassStrip(const Rect& screen, const Rect& visible, DockSide dock,
                                  bool autohide, double tile) {
  if (dock == DockSide::none) return std::nullopt;
  const double b = band(screen, visible, dock, autohide, tile);
  // Written as a negated comparison so that a NaN band also yields nothing.
  if (!(b >= 4)) return std::nullopt;
  switch (dock) {
    case DockSide::left: return Rect{screen.x, screen.y, b, screen.h};
    case DockSide::right: return Rect{screen.x + screen.w - b, screen.y, b, screen.h};
    case DockSide::bottom: return Rect{screen.x, screen.y + screen.h - b, screen.w, b};
    case DockSide::none: break;
  }
  return std::nullopt;
}

Rect reservedVisible(const Rect& screen, const Rect& visible, DockSide dock, bool autohide,
                     double tile) {
  if (dock == DockSide::none) return visible;
  const double b = band(screen, visible, dock, autohide, tile);
  if (!(b > 0)) return visible;
  Rect out = visible;
  switch (dock) {
    case DockSide::left:
      // The origin moves first because the width is measured from it to the unchanged right edge:
      // a visible area from 0 to 1440 with a 68-point band becomes x 68, width 1372.
      out.x = screen.x + b;
      out.w = flooredAt0(visible.x + visible.w - out.x);
      break;
    case DockSide::right: out.w = flooredAt0(screen.x + screen.w - b - visible.x); break;
    case DockSide::bottom: out.h = flooredAt0(screen.y + screen.h - b - visible.y); break;
    case DockSide::none: break;
  }
  return out;
}

SlotFit slotFit(double gotX, double gotY, double gotW, double gotH, const Rect& want) {
  // Size is tested before position, so a window that is wrong in both reports `refused`; a
  // difference of exactly 40 still passes.
  if (std::abs(gotW - want.w) > sizeTolerance || std::abs(gotH - want.h) > sizeTolerance) {
    return SlotFit::refused;
  }
  if (std::abs(gotX - want.x) > positionTolerance || std::abs(gotY - want.y) > positionTolerance) {
    return SlotFit::drifted;
  }
  return SlotFit::ok;
}

bool refusesBothAxes(double width, double height, double slotW, double slotH) {
  return std::abs(width - slotW) > sizeTolerance && std::abs(height - slotH) > sizeTolerance;
}

namespace {
// The larger signed growth of the two axes, so shrinking on one cannot hide growth on the other:
// 60 wider and 200 shorter gives 60, which overflows but not hard.
double growth(double gotW, double gotH, double slotW, double slotH) {
  const double w = gotW - slotW;
  const double h = gotH - slotH;
  return w > h ? w : h;
}
}  // namespace

bool overflows(double gotW, double gotH, double slotW, double slotH) {
  return growth(gotW, gotH, slotW, slotH) > sizeTolerance;
}

bool overflowsHard(double gotW, double gotH, double slotW, double slotH) {
  return growth(gotW, gotH, slotW, slotH) > hardOverflow;
}

bool isOverlayPanel(double width, double height) {
  // 900 by 199 counts by height alone; 450 by 350 counts through the second test, while 600 by 350
  // does not.
  return height < 200 || (height < 400 && width < 500);
}

}  // namespace mox::DeskFit
