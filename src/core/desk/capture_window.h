// The short period during which a system screen capture, started from the keyboard with
// Command-Shift and a digit, is running. While it is live the desk keeps its overlay out of the
// way. Command-Shift-3, -4 and -6 end with the mouse-up that takes the shot (then a short tail
// follows); Command-Shift-5 opens a panel whose mouse-ups do not end it; Escape ends any at once.
//
// Times are seconds on the caller's clock. The caller owns one value and calls it from one
// thread.
#pragma once

#include <array>

namespace mox {

class CaptureWindow {
 public:
  // Virtual key codes of the digits 3, 4, 6 and 5 (20, 21, 22, 23) that start a capture.
  static constexpr std::array<int, 4> captureKeys{20, 21, 22, 23};
  static constexpr int escape = 53;
  // How long a capture chord keeps the window live, and how long it stays live after the
  // mouse-up that ends a capture.
  static constexpr double armFor = 120.0;
  static constexpr double tail = 1.5;

  // Command and Shift held, Option not, and a capture key.
  static bool isCaptureChord(int keyCode, bool command, bool shift, bool option);

  // A capture chord (re-)arms the window for armFor seconds; Escape ends it; other keys change
  // nothing.
  void keyDown(int keyCode, bool command, bool shift, bool option, double at);
  // Shortens a live window that ends on mouse-up to `tail` seconds from now; never lengthens.
  void mouseUp(double at);
  bool isLive(double at) const { return at < liveUntil; }

  double liveUntil = 0;

 private:
  bool endsOnMouseUp_ = false;
};

}  // namespace mox
