// The two clocks the programs read. Deadlines, time-outs and rates use the monotonic clock that
// does not advance while the machine sleeps; record times are wall-clock seconds since the epoch.
#pragma once

#include <chrono>

namespace ovix {

using Monotonic = std::chrono::steady_clock;

// The wall clock as seconds since the epoch, with fraction; 0 when it reads before the epoch.
double now_epoch_secs();

}  // namespace ovix
