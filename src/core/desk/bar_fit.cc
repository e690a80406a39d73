/*
 * Measures the title's room again after every dropped key, so dropping stops at the first fit and
 * the final width matches the readouts that remain.
 */
#include "core/desk/bar_fit.h"

#include <algorithm>

#include "core/common/geometry.h"

namespace mox::BarFit {

namespace {

double room(double start, double end, double layout, const std::vector<Readout>& readouts) {
  double used = 0;
  for (const Readout& r : readouts) used = used + (r.width + gap);
  return end - start - used - appGap - layout - gap;
}

}  // namespace

Plan plan(double start, double end, double layout, const std::vector<Readout>& readouts) {
  std::vector<Readout> shown = readouts;
  for (std::string_view key : dropOrder) {
    // With a 600-point span, a 50-point indicator and five 86-point readouts, the room is 600 -
    // 500 - 12 - 50 - 14 = 24; dropping one gives 124 and ends the loop.
    if (!(room(start, end, layout, shown) < appMin)) break;
    std::erase_if(shown, [key](const Readout& r) { return r.key == key; });
  }
  Plan out;
  for (const Readout& r : shown) out.keep.push_back(r.key);
  out.appWidth = clampedTo(room(start, end, layout, shown), appMin, appMax);
  return out;
}

}  // namespace mox::BarFit
