// Numbers that come from files, peers and services become integers here, and only here. A JSON
// number can be 1e300 or NaN, and a conversion that overflows is undefined behaviour in C++, so
// every such value is clamped into range (NaN gives 0) and sums of such integers saturate
// instead of wrapping. Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <limits>

namespace ovix {

// `v` rounded toward zero and clamped to [lo, hi]; NaN gives 0 (clamped into [lo, hi]).
int64_t saturating_int(double v, int64_t lo = std::numeric_limits<int64_t>::min(),
                       int64_t hi = std::numeric_limits<int64_t>::max());

// a + b, a - b and a * b, clamped to the 64-bit range instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);
int64_t saturating_mul(int64_t a, int64_t b);

}  // namespace ovix
