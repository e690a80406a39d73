/*
 * Checks that the boot time is parsed out of the boot identity, and that this machine's value is
 * plausible.
 */
#include "core/sessions/boot_time.h"

#include <gtest/gtest.h>

#include "base/boot_id.h"
#include "base/clock.h"

namespace mox {
namespace {

TEST(BootTime, FromTheBootIdentity) {
  // The last part between colons that is not empty must be a number as a whole: "a:b:12" gives 12,
  // "17x" gives nothing.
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
  for (const auto& [id, want] : cases) EXPECT_EQ(BootTime::fromId(id), want) << id;
}

TEST(BootTime, ThisBootIsTheHoldersBoot) {
  const std::optional<double> boot = BootTime::current();
  ASSERT_TRUE(boot) << "this machine has a boot identity";
  EXPECT_EQ(boot, BootTime::fromId(ovix::boot_id()));
  EXPECT_GT(*boot, 0);
  EXPECT_LE(*boot, ovix::now_epoch_secs());
}

}  // namespace
}  // namespace mox
