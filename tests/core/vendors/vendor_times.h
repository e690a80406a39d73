// Times for the vendor tests: a fixed probe time and internet date-time texts read as the
// library reads them.
#pragma once

#include <optional>

#include <gtest/gtest.h>

#include "base/text/internet_time.h"

namespace mox::test_times {

inline constexpr double kHour = 3600;
inline constexpr double kDay = 86400;

// The point in time of an internet date-time text (with or without a fraction).
inline double at(const char* iso) {
  const auto t = ovix::text::parse_internet_time(iso, ovix::text::Fraction::optional);
  EXPECT_TRUE(t) << iso;
  return t.value_or(0);
}

// The probe time of the tests.
inline const double kNow = at("2025-03-04T05:06:07Z");

}  // namespace mox::test_times
