/*
 * Chooses slots by comparing sizes, and judges parked or unreadable windows by fixed thresholds.
 * Slot choices scan the map in id order and replace the best only on a strict improvement, which
 * keeps ties stable. Each answer depends on the arguments alone, so the caller carries out the
 * move or swap and measures how long reads have failed.
 */
#include "core/desk/placement.h"

#include <algorithm>
#include <vector>

namespace mox {

namespace Placement {

namespace {
double area(const Rect& r) { return r.w * r.h; }
}  // namespace

std::optional<uint32_t> chooseTarget(const std::map<uint32_t, Rect>& slots,
                                     std::optional<uint32_t> focused, std::optional<double> minW,
                                     std::optional<double> minH, bool tall) {
  std::vector<std::pair<uint32_t, Rect>> candidates;
  if (minW || minH) {
    for (const auto& [id, r] : slots) {
      // A missing minimum counts as 0, so one given dimension filters alone.
      if (r.w >= minW.value_or(0) && r.h >= minH.value_or(0)) candidates.emplace_back(id, r);
    }
  }
  if (candidates.empty()) candidates.assign(slots.begin(), slots.end());
  if (candidates.empty()) return std::nullopt;

  if (!tall && focused) {
    for (const auto& [id, r] : candidates) {
      if (id == *focused) return id;
    }
  }
  const auto* best = &candidates.front();
  for (const auto& c : candidates) {
    const Rect& r = c.second;
    const Rect& b = best->second;
    // For a tall window height decides first: 400 x 900 beats 800 x 800, and area matters only
    // between equal heights.
    const bool better = tall ? (r.h > b.h || (r.h == b.h && area(r) > area(b)))
                             : area(r) > area(b);
    if (better) best = &c;
  }
  return best->first;
}

std::optional<uint32_t> swapCandidate(uint32_t refusing, double needW, double needH,
                                      const Rect& slot, const std::map<uint32_t, Rect>& slots,
                                      const std::map<uint32_t, MinSize>& mins) {
  std::optional<uint32_t> best;
  double best_area = 0;
  for (const auto& [id, r] : slots) {
    // The negated comparisons also reject a NaN need, which `needW > r.w + 1` would let through.
    if (id == refusing || !(needW <= r.w + 1) || !(needH <= r.h + 1)) continue;
    if (const auto m = mins.find(id); m != mins.end()) {
      if (!(m->second.w <= slot.w + 1) || !(m->second.h <= slot.h + 1)) continue;
    }
    if (!best || area(r) < best_area) {
      best = id;
      best_area = area(r);
    }
  }
  return best;
}

bool needsCentre(double sideWidth, std::optional<double> minWidth) {
  // With a side column of 300, a minimum of 301 still stays and 302 goes to the centre.
  return minWidth && sideWidth + 1 < *minWidth;
}

}  // namespace Placement

namespace Park {

double onScreenFraction(const Rect& frame, const Rect& visible) {
  const double frame_area = frame.w * frame.h;
  if (!(frame_area > 0)) return 0;
  // Each overlap is floored before multiplying; a frame beyond both the right and bottom edges
  // would otherwise turn two negative gaps into a positive area.
  const double w = flooredAt0(std::min(frame.maxX(), visible.maxX()) -
                              std::max(frame.minX(), visible.minX()));
  const double h = flooredAt0(std::min(frame.maxY(), visible.maxY()) -
                              std::max(frame.minY(), visible.minY()));
  return w * h / frame_area;
}

bool hasDrifted(const Rect& frame, const Rect& visible) {
  // The comparison is strict: a 100 x 100 frame showing a strip 25 wide has not drifted, one
  // showing 26 has.
  return frame.w * frame.h > 0 && onScreenFraction(frame, visible) > driftThreshold;
}

}  // namespace Park

namespace FrameRead {

bool keeps(bool serverListsIt, bool settling, double failingFor) {
  // Settling excuses failed reads of any length, but not a window the server has dropped.
  return serverListsIt && (settling || failingFor < graceSeconds);
}

}  // namespace FrameRead

}  // namespace mox
