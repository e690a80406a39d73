/*
 * Clamps doubles and 64-bit arithmetic to their range: the double is compared before it is cast,
 * and the compiler's overflow builtins tell when a result must be replaced.
 */
#include "base/saturating.h"

#include <cmath>

namespace ovix {

int64_t saturating_int(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) v = 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kTwo63 = 9223372036854775808.0;
  int64_t n;
  if (v >= kTwo63) {
    n = std::numeric_limits<int64_t>::max();
  } else if (v < -kTwo63) {
    // Exactly -2^63 fits, so it goes to the cast.
    n = std::numeric_limits<int64_t>::min();
  } else {
    n = static_cast<int64_t>(v);
  }
  if (n < lo) return lo;
  if (n > hi) return hi;
  return n;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum overflows only when both signs agree, so b's sign picks the end.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_mul(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // Factors of an overflowing product are nonzero; INT64_MIN * -1 gives the maximum.
  return (a < 0) == (b < 0) ? std::numeric_limits<int64_t>::max()
                            : std::numeric_limits<int64_t>::min();
}

}  // namespace ovix
