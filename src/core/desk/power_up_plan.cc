/*
 * Staggers start delays by straight-line distance from an origin, scaled so that the farthest
 * point gets the whole span before any rounding.
 */
#include "core/desk/power_up_plan.h"

#include <cmath>

namespace mox::PowerUpPlan {

std::vector<double> delays(const std::vector<Point>& points, Point origin, bool reduceMotion,
                           double span, double step) {
  std::vector<double> out(points.size(), 0.0);
  if (reduceMotion) return out;
  std::vector<double> distance;
  double farthest = 0;
  for (const Point& p : points) {
    const double dx = p.x - origin.x;
    const double dy = p.y - origin.y;
    distance.push_back(std::sqrt(dx * dx + dy * dy));
    if (distance.back() > farthest) farthest = distance.back();
  }
  // With no points, or all on the origin, the zero delays stand and a division by zero is avoided.
  if (!(farthest > 0)) return out;
  const bool rounds = step > 0 && std::isfinite(step);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double share = span * (distance[i] / farthest);
    // Rounds down, so span 1 with step 0.3 gives the farthest point 0.9.
    out[i] = rounds ? step * std::floor(share / step) : share;
  }
  return out;
}

double tileCue(double span) { return span / 2; }

double total(double span) { return span + reveal; }

}  // namespace mox::PowerUpPlan
