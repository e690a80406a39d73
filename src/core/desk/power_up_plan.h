// The power-up reveal: when the workspace starts, its tiles light up one after another,
// spreading outward from an origin point, unless the system asks for reduced motion. This
// times it; running the timers and animations is the caller's. Times are seconds. Pure; any
// thread.
#pragma once

#include <vector>

#include "core/common/geometry.h"

namespace mox::PowerUpPlan {

inline constexpr double step = 0.06;    // the granularity of reveal delays
inline constexpr double reveal = 0.36;  // how long one tile's own reveal lasts
inline constexpr double span = 1.8;     // the time over which the reveals' starts are spread

// The start delay of each tile's reveal, in the order of `points`: the share of `span` that
// the tile's distance from `origin` is of the farthest tile's, rounded down to a whole number
// of `step`s. All zero with reduced motion or when every tile is at the origin. A step that is
// not a positive number leaves the shares unrounded.
std::vector<double> delays(const std::vector<Point>& points, Point origin, bool reduceMotion,
                           double span = PowerUpPlan::span, double step = PowerUpPlan::step);

// When the tile cue sounds: half the span.
double tileCue(double span);
// The whole power-up: the span and one reveal.
double total(double span);

}  // namespace mox::PowerUpPlan
