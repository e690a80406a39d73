// Where windows go and whether they stay. `Placement` picks the slot a new window takes, the
// window to swap with one that refuses its slot, and tells a window too wide for a side column;
// `Park` tells a parked window (moved off the screen to stand on another workspace) that has
// wandered back into view; `FrameRead` decides whether a window whose frame cannot be read
// stays on the desk.
//
// Slots are keyed by the id of the window that holds them, rectangles are screen points.
// Candidates are visited in id order, so "ties go to the smallest id" falls out of keeping the
// first best one. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "core/common/geometry.h"

namespace mox {

namespace Placement {

struct MinSize {
  double w = 0;
  double h = 0;
};

// The slot a new window should take. With minimums, only slots at least that large are
// candidates (all of them when none is). A `tall` window takes the highest candidate (then the
// largest); otherwise the focused slot wins when it is a candidate, else the largest. Nothing
// when there are no slots.
std::optional<uint32_t> chooseTarget(const std::map<uint32_t, Rect>& slots,
                                     std::optional<uint32_t> focused, std::optional<double> minW,
                                     std::optional<double> minH, bool tall);

// The window to swap places with `refusing`, which needs at least needW x needH and holds
// `slot`: a window whose slot fits that need (within 1 point) and whose own minimum, when
// `mins` knows it, fits `slot` (within 1 point); the one with the smallest slot wins. Never
// `refusing` itself.
std::optional<uint32_t> swapCandidate(uint32_t refusing, double needW, double needH,
                                      const Rect& slot, const std::map<uint32_t, Rect>& slots,
                                      const std::map<uint32_t, MinSize>& mins);

// Whether a window whose minimum width exceeds the side column by more than one point has to go
// to the centre; false without a minimum.
bool needsCentre(double sideWidth, std::optional<double> minWidth);

}  // namespace Placement

namespace Park {

// The share of a parked window that may be visible before it counts as back on the screen.
inline constexpr double driftThreshold = 0.25;

// The share of `frame`'s area that lies inside `visible`; 0 for a frame of no area.
double onScreenFraction(const Rect& frame, const Rect& visible);
// More than a quarter of a frame of positive area is visible.
bool hasDrifted(const Rect& frame, const Rect& visible);

}  // namespace Park

namespace FrameRead {

// How long a window whose frame reads fail stays on the desk.
inline constexpr double graceSeconds = 6.0;

// True only while the window server still lists the window and it is either settling or its
// reads have failed for less than graceSeconds.
bool keeps(bool serverListsIt, bool settling, double failingFor);

}  // namespace FrameRead

}  // namespace mox
