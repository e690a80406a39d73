/*
 * Checks whether a click is passed through or consumed, as decided by sets of rectangles tried in
 * a fixed order, and which names, roles and titles count as system surfaces. The routing cases
 * share one layout, whose overlaps show which rule goes first. The other checks take plain strings
 * and frames, so no live window is needed.
 */
#include "core/desk/overlay_click.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using OverlayClick::Verdict;

TEST(OverlayClick, RoutesByTheFirstRuleThatApplies) {
  const std::vector<Rect> tiles{{100, 100, 400, 300}};
  // The second rectangle overlaps the tile's lower right corner. It also holds (500, 400), so a
  // pass-through there shows that the tile includes its far edges and is tried before chrome.
  const std::vector<Rect> chrome{{0, 0, 1000, 30}, {450, 350, 100, 100}, {0, 860, 1000, 40}};
  const std::vector<Rect> visible{{600, 500, 300, 200}};
  // The first rectangle lies inside the visible area, so (750, 600) is in both and passes only
  // because foreign windows are tried first.
  const std::vector<Rect> foreign{{700, 550, 100, 100}, {50, 750, 100, 50}};
  // Counts only while the dock is revealed, and then beats chrome: at y = 870 the click passes,
  // but with the strip hidden the chrome from 860 down consumes it.
  const std::vector<Rect> pass{{0, 850, 1000, 50}};
  const struct {
    const char* name;
    Point p;
    bool dockRevealed;
    Verdict verdict;
  } cases[] = {
      {"tile", {300, 200}, false, Verdict::passThrough},
      {"tile's right and bottom edge", {500, 400}, false, Verdict::passThrough},
      {"chrome over a tile", {460, 360}, false, Verdict::passThrough},
      {"chrome beside a tile", {540, 440}, false, Verdict::consume},
      {"bar", {10, 10}, false, Verdict::consume},
      {"dock strip revealed", {10, 870}, true, Verdict::passThrough},
      {"dock strip hidden: the chrome under it", {10, 870}, false, Verdict::consume},
      {"dock strip hidden, no chrome", {10, 855}, false, Verdict::passThrough},
      {"drawn area", {610, 510}, false, Verdict::consume},
      {"drawn area under a foreign window", {750, 600}, false, Verdict::passThrough},
      {"foreign window alone", {100, 775}, false, Verdict::passThrough},
      {"nothing", {950, 450}, false, Verdict::passThrough},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OverlayClick::route(c.p, tiles, chrome, visible, foreign, pass, c.dockRevealed),
              c.verdict)
        << c.name;
  }
}

TEST(OverlayClick, BackdropAndIslands) {
  EXPECT_TRUE(OverlayClick::isBackdrop("Dock"));
  EXPECT_TRUE(OverlayClick::isBackdrop("Notification Center"));
  EXPECT_FALSE(OverlayClick::isBackdrop("dock"));

  const Rect frame{10, 10, 100, 50};
  EXPECT_FALSE(OverlayClick::isBackdropIsland(std::nullopt));
  EXPECT_FALSE(OverlayClick::isBackdropIsland("AXWindow"));
  EXPECT_TRUE(OverlayClick::isBackdropIsland("AXButton"));
  EXPECT_TRUE(OverlayClick::isBackdropIsland("AXButton", frame, {20, 20}));
  EXPECT_FALSE(OverlayClick::isBackdropIsland("AXButton", frame, {200, 20}));
  // A frame of zero width holds no point, not even one on its edge.
  EXPECT_FALSE(OverlayClick::isBackdropIsland("AXButton", {10, 10, 0, 50}, {10, 20}));
  EXPECT_FALSE(OverlayClick::isBackdropIsland("AXMenuItem", frame, {20, 20}));
}

// Titles and owners match in either case, bundle identifiers only exactly. The owner counts for
// blocksMouseFocus alone, so a window can block focus without matching.
TEST(SystemOverlay, MatchesSystemWindows) {
  using O = std::optional<std::string>;
  const struct {
    O owner, title, bundle;
    bool matches, blocks;
  } cases[] = {
      {{}, O{"Software Installer"}, {}, true, true},
      {{}, O{"About This Mac"}, {}, true, true},
      {{}, O{"x about my mac"}, {}, true, true},
      {{}, O{"Force Quit Applications"}, {}, true, true},
      {{}, O{"Please force quit"}, {}, false, false},
      {{}, {}, O{"com.apple.SystemSettings"}, true, true},
      {{}, {}, O{"com.apple.systemsettings"}, false, false},
      {O{"SYSTEM settings"}, O{"General"}, {}, false, true},
      {O{"System Information"}, {}, {}, false, true},
      {O{"Safari"}, O{"Start"}, O{"com.apple.Safari"}, false, false},
      {{}, {}, {}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SystemOverlay::matches(c.title, c.bundle), c.matches) << c.title.value_or("-");
    EXPECT_EQ(SystemOverlay::blocksMouseFocus(c.owner, c.title, c.bundle), c.blocks)
        << c.owner.value_or("-") << " " << c.title.value_or("-");
  }
}

}  // namespace
}  // namespace mox
