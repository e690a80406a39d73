/*
 * Turns colours into luminances and compares those, so `prefersDark` and `pick` take luminances
 * rather than colour channels.
 */
#include "core/desk/contrast.h"

#include <cmath>

namespace mox::Contrast {

namespace {
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
}  // namespace

double luminance(double r, double g, double b) {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

double ratio(double a, double b) {
  const double lighter = a > b ? a : b;
  const double darker = a > b ? b : a;
  return (lighter + 0.05) / (darker + 0.05);
}

bool prefersDark(double fill, double dark, double light, double floor) {
  // Reaching the floor is enough even if light text scores higher: fill 0.176 with dark 0, light 1
  // and floor 4.5 gives 4.52 against 4.65, and dark wins.
  const double with_dark = ratio(fill, dark);
  return with_dark >= floor || with_dark >= ratio(fill, light);
}

std::optional<std::size_t> pick(double fill, const std::vector<double>& accents, double floor) {
  std::optional<std::size_t> best;
  double best_ratio = 0;
  for (std::size_t i = 0; i < accents.size(); ++i) {
    const double r = ratio(fill, accents[i]);
    // The negated test also skips a NaN ratio.
    if (!(r >= floor)) continue;
    if (!best || r > best_ratio) {
      best = i;
      best_ratio = r;
    }
  }
  return best;
}

}  // namespace mox::Contrast
