#include "core/sessions/claimed_dispatch.h"

#include <cmath>

namespace mox::ClaimedDispatch {

std::chrono::steady_clock::duration waitDuration(double seconds) {
  // A deadline is now plus this; the cap keeps that sum far inside the clock's range (about 292
  // years of nanoseconds) however long the machine has been up.
  constexpr double kLongest = 1e9;
  if (!(seconds > 0)) return std::chrono::steady_clock::duration::zero();  // NaN too
  const double capped = std::fmin(seconds, kLongest);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(capped));
}

}  // namespace mox::ClaimedDispatch
