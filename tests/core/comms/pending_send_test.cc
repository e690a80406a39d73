/*
 * Pins down when a queued message is polled again, when a seen message counts as its echo, and
 * when its pending entry may go. The functions take their times in seconds as arguments, so edge
 * values can be tried without a clock.
 */
#include "core/comms/pending_send.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mox::PendingSend {
namespace {

TEST(PendingSend, NextPoll) {
  struct Case {
    double waited;
    std::optional<double> delay;
  } cases[] = {
      {-1, 2},   {0, 2},     {59.9, 2},  {60, 10},           {299, 10},
      {300, 30}, {3599, 30}, {3600, std::nullopt},          {1e300, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  // The limits belong to the slower tier: 59.9 gives 2, but 60 gives 10 and 300 gives 30. From
  // 3600 on, and for NaN, polling ends.
  for (const auto& c : cases) EXPECT_EQ(nextPoll(c.waited), c.delay) << c.waited;
}

TEST(PendingSend, EchoWindow) {
  const double queued = 1000;
  // Both edges are exclusive: with 1000 queued and 1100 settled, the window runs from 880 to 1220.
  // Without a settled time, the queued time takes its place.
  EXPECT_FALSE(echoes(queued - 120, queued, 1100));
  EXPECT_TRUE(echoes(queued - 119, queued, 1100));
  EXPECT_TRUE(echoes(1219, queued, 1100));
  EXPECT_FALSE(echoes(1220, queued, 1100));  // exactly 120 s after settling
  EXPECT_TRUE(echoes(queued + 119, queued, std::nullopt));
  EXPECT_FALSE(echoes(queued + 121, queued, std::nullopt));
}

TEST(PendingSend, Retires) {
  const double queued = 1000;
  const double settled = 1010;
  struct Case {
    std::optional<std::string> status;
    std::optional<double> settled;
    bool echoed;
    double now;
    bool retires;
  } cases[] = {
      {"pending", std::nullopt, true, queued + 99999, false},
      {"failed", settled, true, settled + 9999, false},
      {"failed: no signal", settled, false, settled + 9999, false},
      {"Failed: no signal", settled, false, settled + 9999, false},
      {"FAILED", std::nullopt, true, queued + 99999, false},
      {"sent", settled, true, settled, true},
      {"sent", settled, false, settled + 180, false},
      {"sent", settled, false, settled + 180.5, true},
      {"sent", std::nullopt, false, queued, true},
      // No reply yet and no echo: kept until the give-up time, then let go.
      {std::nullopt, std::nullopt, false, queued, false},
      {std::nullopt, std::nullopt, false, queued + 3599, false},
      {std::nullopt, std::nullopt, false, queued + 3600, true},
      {std::nullopt, std::nullopt, false, std::nan(""), false},
      // An echo settles it even before the first reply.
      {std::nullopt, std::nullopt, true, queued, true},
  };
  // A failure, in any letter case, stays even after an echo. A settled "sent" without an echo
  // waits until more than 180 s have passed, so 180 stays and 180.5 goes.
  for (const auto& c : cases) {
    EXPECT_EQ(retires(c.status, c.settled, c.echoed, c.now, queued), c.retires)
        << c.status.value_or("(none)") << " echoed " << c.echoed << " at " << c.now - queued;
  }
}

}  // namespace
}  // namespace mox::PendingSend
