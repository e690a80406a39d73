/*
 * Tracks a span of time opened by a capture chord: keyDown sets liveUntil 120 ahead, mouseUp may
 * pull it closer, Escape sets it to 0, and isLive asks whether a given moment lies before it.
 * Times are passed in, so the tests need no clock.
 */
#include "core/desk/capture_window.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

constexpr int kDigit3 = 20, kDigit4 = 21, kDigit5 = 23, kEscape = 53;

TEST(CaptureWindow, Chords) {
  for (int key : CaptureWindow::captureKeys) {
    EXPECT_TRUE(CaptureWindow::isCaptureChord(key, true, true, false)) << key;
  }
  EXPECT_FALSE(CaptureWindow::isCaptureChord(kDigit3, true, true, true));  // with Option
  EXPECT_FALSE(CaptureWindow::isCaptureChord(kDigit3, true, false, false));
  EXPECT_FALSE(CaptureWindow::isCaptureChord(kDigit3, false, true, false));
  EXPECT_FALSE(CaptureWindow::isCaptureChord(19, true, true, false));
}

TEST(CaptureWindow, MouseUpShortensButNeverLengthens) {
  CaptureWindow w;
  EXPECT_FALSE(w.isLive(0));
  w.keyDown(kDigit4, true, true, false, 100);
  EXPECT_EQ(w.liveUntil, 220);
  EXPECT_TRUE(w.isLive(219.9));
  EXPECT_FALSE(w.isLive(220));
  w.mouseUp(105);
  // The release leaves 1.5 more, 105 + 1.5 = 106.5. The later ones would give 108.5 and 107.5, and
  // the earlier end is kept.
  EXPECT_EQ(w.liveUntil, 106.5);
  w.mouseUp(107);
  EXPECT_EQ(w.liveUntil, 106.5);
  w.mouseUp(106);
  EXPECT_EQ(w.liveUntil, 106.5);
  // A repeated chord re-arms the window.
  w.keyDown(kDigit3, true, true, false, 300);
  EXPECT_EQ(w.liveUntil, 420);
  // Other keys change nothing; Escape ends it.
  w.keyDown(0, false, false, false, 301);
  EXPECT_EQ(w.liveUntil, 420);
  w.keyDown(kEscape, false, false, false, 302);
  EXPECT_EQ(w.liveUntil, 0);
  EXPECT_FALSE(w.isLive(302));
}

// The kDigit5 chord stays live through mouse-ups until Escape or its own end at 220, and the next
// chord decides anew whether they count.
TEST(CaptureWindow, PanelCaptureIgnoresMouseUps) {
  CaptureWindow w;
  w.keyDown(kDigit5, true, true, false, 100);
  w.mouseUp(105);
  EXPECT_EQ(w.liveUntil, 220);
  w.keyDown(kEscape, false, false, false, 110);
  EXPECT_FALSE(w.isLive(110));
  // After the panel, a shot chord ends on its mouse-up again.
  w.keyDown(kDigit4, true, true, false, 200);
  w.mouseUp(201);
  EXPECT_EQ(w.liveUntil, 202.5);
}

}  // namespace
}  // namespace mox
