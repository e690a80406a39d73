// How real windows fit the desk that tiles them. The Dock may hide itself over one edge of the
// screen: `dockPassStrip` is the band along that edge through which clicks must reach it, and
// `reservedVisible` the visible area left to the tiles beside it. Apps do not always take the
// frame they are asked for: `slotFit` and the size tests judge what a window did with its slot,
// and `isOverlayPanel` tells small panels that are never tiled.
//
// Rectangles are screen points, y growing downwards. Pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/common/geometry.h"

namespace mox::DeskFit {

// The screen edge that holds the Dock.
enum class DockSide { left, right, bottom, none };

// "left", "right", "bottom" or "none".
std::string_view rawValue(DockSide side);
// Exactly one of those four texts.
std::optional<DockSide> dockSideFromRaw(std::string_view raw);

// How a window answered a request to take a frame.
enum class SlotFit { ok, drifted, refused };

// A window more than this far from its slot's origin has drifted; more than sizeTolerance from
// its slot's size has refused it; hardOverflow larger than its slot overflows hard.
inline constexpr double positionTolerance = 3;
inline constexpr double sizeTolerance = 40;
inline constexpr double hardOverflow = 120;

// The width of the band along an autohiding Dock's edge for the Dock's tile size:
// tile + 20, kept within 12...80 (NaN gives 12).
double dockStrip(double tile);

// The band along the Dock's edge of the whole screen, or nothing when there is no Dock or the
// band is narrower than 4 points. The band is the gap the visible area leaves on the Dock's
// side, widened to the Dock strip when the Dock hides itself.
std::optional<Rect> dockPassStrip(const Rect& screen, const Rect& visible, DockSide dock,
                                  bool autohide, double tile);

// `visible` with that band cut off its Dock side, never below zero size. Only an autohiding
// Dock whose strip is wider than the gap changes anything.
Rect reservedVisible(const Rect& screen, const Rect& visible, DockSide dock, bool autohide,
                     double tile);

// `refused` when the size is off by more than 40 points on either axis, else `drifted` when the
// origin is off by more than 3, else `ok`.
SlotFit slotFit(double gotX, double gotY, double gotW, double gotH, const Rect& want);

// Off by more than 40 points on both axes.
bool refusesBothAxes(double width, double height, double slotW, double slotH);
// Grown beyond the slot by more than 40 (120 for the hard form) on either axis; a window
// smaller than its slot never overflows.
bool overflows(double gotW, double gotH, double slotW, double slotH);
bool overflowsHard(double gotW, double gotH, double slotW, double slotH);

// Lower than 200 points, or lower than 400 and narrower than 500.
bool isOverlayPanel(double width, double height);

}  // namespace mox::DeskFit
