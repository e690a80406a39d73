#include "core/desk/bar_fit.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using BarFit::Plan;
using Keys = std::vector<std::string>;

// A bar from 0 to `end` with a 40-point layout indicator: the title's room is
// end - 66 - sum(width + 14) of the readouts shown.
Plan plan(double end, const std::vector<BarFit::Readout>& readouts) {
  return BarFit::plan(0, end, 40, readouts);
}

TEST(BarFit, WideBarKeepsEverything) {
  const Plan p = plan(3000, {{"cpu", 60}, {"date", 80}, {"time", 50}});
  EXPECT_EQ(p, (Plan{Keys{"cpu", "date", "time"}, 360}));
}

TEST(BarFit, NoReadoutsClampsTheRoom) {
  EXPECT_EQ(BarFit::plan(100, 400, 30, {}), (Plan{{}, 244}));  // 400 - 100 - 26 - 30
  EXPECT_EQ(BarFit::plan(0, 100, 30, {}), (Plan{{}, 120}));
  EXPECT_EQ(BarFit::plan(0, 1000, 30, {}), (Plan{{}, 360}));
}

TEST(BarFit, DropsInOrderUntilTheTitleFits) {
  // With "ssd" (40 wide) and "cpu" (60 wide) shown the room is 304 - 66 - 74 - 54 = 110, ten
  // points short; dropping ssd makes 164, and cpu, next but two in the order, stays.
  EXPECT_EQ(plan(304, {{"cpu", 60}, {"ssd", 40}}), (Plan{Keys{"cpu"}, 164}));
  // Keys missing from the readouts cost nothing; both "cpu" readouts go together.
  EXPECT_EQ(plan(300, {{"cpu", 30}, {"date", 20}, {"cpu", 30}, {"time", 10}}),
            (Plan{Keys{"date", "time"}, 176}));
  // Readouts outside the drop order survive any width; the title then overflows at 120.
  EXPECT_EQ(plan(100, {{"date", 200}, {"vesk", 10}, {"mystery", 5}}),
            (Plan{Keys{"date", "mystery"}, 120}));
}

}  // namespace
}  // namespace mox
