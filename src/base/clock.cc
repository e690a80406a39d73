/*
 * Turns the system's real-time clock into fractional seconds, with 0.0 standing for failure.
 */
#include "base/clock.h"

#include <time.h>

namespace ovix {

double now_epoch_secs() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace ovix
