/*
 * Checks the geometry that keeps windows clear of the Dock and judges where a window ended up. The
 * tile size gives a strip; the strip and the gap beside the visible area give the Dock's band,
 * which is then cut from the visible area. The remaining functions compare a window's real size
 * and position with the wanted slot, using fixed tolerances.
 */
#include "core/desk/desk_fit.h"

#include <limits>

#include <gtest/gtest.h>

namespace mox {
namespace {

using DeskFit::DockSide;
using DeskFit::SlotFit;

// The strip is the tile size plus 20, held within 12 to 80: 100 would give 120 and stops at 80,
// -20 gives 0 and rises to 12. NaN ends at the lower bound.
TEST(DeskFit, DockStripIsClamped) {
  EXPECT_EQ(DeskFit::dockStrip(48), 68);
  EXPECT_EQ(DeskFit::dockStrip(100), 80);
  EXPECT_EQ(DeskFit::dockStrip(-20), 12);
  EXPECT_EQ(DeskFit::dockStrip(std::numeric_limits<double>::quiet_NaN()), 12);
}

TEST(DeskFit, DockPassStripAndReservedArea) {
  const Rect screen{0, 0, 1440, 900};
  const struct {
    const char* name;
    Rect visible;
    DockSide dock;
    bool autohide;
    double tile;
    std::optional<Rect> strip;
    Rect reserved;
  } cases[] = {
      // An autohiding Dock at the bottom with no gap: the strip alone.
      {"bottom autohide", {0, 25, 1440, 875}, DockSide::bottom, true, 48, Rect{0, 832, 1440, 68},
       {0, 25, 1440, 807}},
      {"bottom autohide big tile", {0, 25, 1440, 875}, DockSide::bottom, true, 100,
       Rect{0, 820, 1440, 80}, {0, 25, 1440, 795}},
      // A gap wider than the strip is the band.
      {"bottom autohide wide gap", {0, 25, 1440, 775}, DockSide::bottom, true, 48,
       Rect{0, 800, 1440, 100}, {0, 25, 1440, 775}},
      // A Dock that stays leaves its gap, which the visible area already lacks.
      {"bottom fixed", {0, 25, 1440, 795}, DockSide::bottom, false, 48, Rect{0, 820, 1440, 80},
       {0, 25, 1440, 795}},
      {"bottom fixed narrow gap", {0, 25, 1440, 872}, DockSide::bottom, false, 48, std::nullopt,
       {0, 25, 1440, 872}},
      {"left autohide", {0, 25, 1440, 875}, DockSide::left, true, 30, Rect{0, 0, 50, 900},
       {50, 25, 1390, 875}},
      {"left fixed", {60, 25, 1380, 875}, DockSide::left, false, 30, Rect{0, 0, 60, 900},
       {60, 25, 1380, 875}},
      {"right autohide", {0, 25, 1440, 875}, DockSide::right, true, 0, Rect{1420, 0, 20, 900},
       {0, 25, 1420, 875}},
      {"right fixed", {0, 25, 1370, 875}, DockSide::right, false, 0, Rect{1370, 0, 70, 900},
       {0, 25, 1370, 875}},
      {"none", {0, 25, 1440, 875}, DockSide::none, true, 48, std::nullopt, {0, 25, 1440, 875}},
      // A visible area that the band swallows whole shrinks to nothing, never below.
      {"left swallowed", {0, 0, 40, 900}, DockSide::left, true, 60, Rect{0, 0, 80, 900},
       {80, 0, 0, 900}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeskFit::dockPassStrip(screen, c.visible, c.dock, c.autohide, c.tile), c.strip)
        << c.name;
    // The band spans the whole screen edge, but the cut is made in the visible area: tile 48 puts
    // the band at 900 - 68 = 832, which leaves 832 - 25 = 807 of height.
    EXPECT_EQ(DeskFit::reservedVisible(screen, c.visible, c.dock, c.autohide, c.tile), c.reserved)
        << c.name;
  }
}

TEST(DeskFit, SlotFitJudgesSizeBeforePosition) {
  const Rect want{100, 100, 800, 600};
  // The width is 50 short and the left edge 10 off; size is judged first, so the answer is
  // refused, not drifted.
  EXPECT_EQ(DeskFit::slotFit(110, 100, 750, 600, want), SlotFit::refused);
  EXPECT_EQ(DeskFit::slotFit(100, 100, 800, 641, want), SlotFit::refused);
  // Both tolerances are inclusive: 3 points of position and 40 of size, over or under, still fit.
  EXPECT_EQ(DeskFit::slotFit(103, 97, 840, 560, want), SlotFit::ok);
  EXPECT_EQ(DeskFit::slotFit(104, 100, 800, 600, want), SlotFit::drifted);
  EXPECT_EQ(DeskFit::slotFit(100, 96.5, 800, 600, want), SlotFit::drifted);

  EXPECT_TRUE(DeskFit::refusesBothAxes(900, 700, 800, 600));
  // The height is exactly 40 over, so just one axis refuses.
  EXPECT_FALSE(DeskFit::refusesBothAxes(900, 640, 800, 600));

  EXPECT_TRUE(DeskFit::overflows(800, 641, 800, 600));
  EXPECT_FALSE(DeskFit::overflowsHard(800, 641, 800, 600));
  // 41 points over is not yet a hard overflow; 121 is.
  EXPECT_TRUE(DeskFit::overflowsHard(800, 721, 800, 600));
  EXPECT_FALSE(DeskFit::overflows(300, 200, 800, 600));  // smaller never overflows
  EXPECT_FALSE(DeskFit::overflows(840, 640, 800, 600));

  // Under 200 high is enough at this width; otherwise the width must be under 500 and the height
  // under 400.
  EXPECT_TRUE(DeskFit::isOverlayPanel(2000, 199));
  EXPECT_TRUE(DeskFit::isOverlayPanel(499, 399));
  EXPECT_FALSE(DeskFit::isOverlayPanel(500, 399));
  EXPECT_FALSE(DeskFit::isOverlayPanel(300, 400));
}

TEST(DeskFit, DockSideRawValues) {
  for (DockSide s : {DockSide::left, DockSide::right, DockSide::bottom, DockSide::none}) {
    EXPECT_EQ(DeskFit::dockSideFromRaw(DeskFit::rawValue(s)), s);
  }
  EXPECT_EQ(DeskFit::dockSideFromRaw("top"), std::nullopt);
}

}  // namespace
}  // namespace mox
