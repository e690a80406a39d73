#include "core/desk/capture_window.h"

#include <algorithm>

namespace mox {

bool CaptureWindow::isCaptureChord(int keyCode, bool command, bool shift, bool option) {
  return command && shift && !option &&
         std::find(captureKeys.begin(), captureKeys.end(), keyCode) != captureKeys.end();
}

void CaptureWindow::keyDown(int keyCode, bool command, bool shift, bool option, double at) {
  if (isCaptureChord(keyCode, command, shift, option)) {
    liveUntil = at + armFor;
    // The digit 5 opens the capture panel, whose own clicks must not end the window.
    endsOnMouseUp_ = keyCode != 23;
  } else if (keyCode == escape) {
    liveUntil = 0;
  }
}

void CaptureWindow::mouseUp(double at) {
  if (endsOnMouseUp_ && at < liveUntil) liveUntil = std::min(at + tail, liveUntil);
}

}  // namespace mox
