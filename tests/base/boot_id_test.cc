/*
 * Checks how a boot time is parsed from a boot identity's text, on fixed strings and then on this
 * machine's own.
 */
#include "base/boot_id.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace ovix::boot_id_test {
namespace {

TEST(BootTime, FromTheBootIdentity) {
  // The number expected is the last non-empty field between colons, read whole: "17x" gives
  // nothing, not 17.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"boottime:1700000000.000000", 1700000000.0},
      {"boottime:1700000000.250000:", 1700000000.25},
      {"1700000000", 1700000000.0},
      {"a:b:12", 12.0},
      {"boottime:", std::nullopt},
      {"boottime:17x", std::nullopt},
      {":::", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(boot_time_of(id), want) << id;
}

TEST(BootTime, ThisBootIsTheHoldersBoot) {
  const std::optional<double> boot = this_boot_time();
  // Stops the test here when empty, since the checks below dereference it.
  ASSERT_TRUE(boot) << "this machine has a boot identity";
  EXPECT_EQ(boot, boot_time_of(boot_id()));
  EXPECT_GT(*boot, 0);
  EXPECT_LE(*boot, now_epoch_secs());
}

}  // namespace
}  // namespace ovix::boot_id_test
