/*
 * Checks the timing of a reveal that spreads from an origin. A point's delay is its distance as a
 * share of the farthest one, times the span, rounded down to a whole step.
 */
#include "core/desk/power_up_plan.h"

#include <cmath>

#include <gtest/gtest.h>

namespace mox {
namespace {

// A delay is a whole number of steps, within floating-point rounding.
void expectWholeSteps(double delay, double step) {
  // The quotient is compared with its nearest integer because a remainder could come out close to
  // a full step when the division falls just short.
  const double steps = delay / step;
  EXPECT_NEAR(steps, std::round(steps), 1e-9) << delay;
}

TEST(PowerUpPlan, DelaysSpreadOutwardInWholeSteps) {
  const Point origin{100, 100};
  const std::vector<Point> points{{100, 100}, {130, 140}, {100, 200}};  // distances 0, 50, 100
  const std::vector<double> d = PowerUpPlan::delays(points, origin, false);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], 0);
  EXPECT_NEAR(d[1], 0.9, 1e-9);
  EXPECT_NEAR(d[2], 1.8, 1e-9);
  for (double x : d) expectWholeSteps(x, PowerUpPlan::step);

  // Shares between steps round down: 0.71 of the span is 1.278 s, 21.3 steps, so 21 steps.
  const std::vector<double> e =
      PowerUpPlan::delays({{0, 71}, {0, 100}}, {0, 0}, false, 1.8, 0.06);
  EXPECT_NEAR(e[0], 1.26, 1e-9);

  EXPECT_EQ(PowerUpPlan::delays(points, origin, true), (std::vector<double>{0, 0, 0}));
  // With every point on the origin the farthest distance is 0, so the share must not be computed
  // by dividing by it.
  EXPECT_EQ(PowerUpPlan::delays({origin, origin}, origin, false), (std::vector<double>{0, 0}));
  EXPECT_EQ(PowerUpPlan::delays({}, origin, false), std::vector<double>{});
  // A lone point is its own farthest, so it gets the whole span however near it is.
  const std::vector<double> one = PowerUpPlan::delays({{400, 500}}, origin, false);
  EXPECT_NEAR(one[0], 1.8, 1e-9);
}

TEST(PowerUpPlan, StepThatIsNoPositiveNumberLeavesSharesUnrounded) {
  // NaN fails every ordered comparison, so a test for step <= 0 would let it through.
  for (double step : {0.0, -0.06, std::nan("")}) {
    const std::vector<double> d = PowerUpPlan::delays({{0, 0}, {0, 71}, {0, 100}}, {0, 0}, false,
                                                      1.8, step);
    EXPECT_EQ(d[0], 0);
    EXPECT_NEAR(d[1], 1.278, 1e-12);
    EXPECT_NEAR(d[2], 1.8, 1e-12);
  }
}

TEST(PowerUpPlan, CueAndTotal) {
  EXPECT_EQ(PowerUpPlan::tileCue(1.8), 0.9);
  EXPECT_NEAR(PowerUpPlan::total(1.8), 2.16, 1e-12);
  EXPECT_EQ(PowerUpPlan::total(0), PowerUpPlan::reveal);
}

}  // namespace
}  // namespace mox
