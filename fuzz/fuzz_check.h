// The one assertion of the fuzz targets: a property that does not hold ends the run at once, so
// libFuzzer keeps the input that broke it. It stays on in release builds, unlike assert().
#pragma once

#include <cstdlib>

inline void check(bool ok) {
  if (!ok) std::abort();
}
