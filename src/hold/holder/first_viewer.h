// The first-viewer wait of a terminal session's start-up: before the program starts, the holder
// waits up to three seconds for a connection to send the size of the terminal that will show it,
// so that a program that draws its screen at start draws it at the right size. One connection is
// served at a time; a connection that leaves lends nothing (its hello, its unfinished frame) to
// the next. In an owner-only session a hello below owner is refused and the connection closed.
// The connection the wait keeps becomes viewer 1 through the same admission as every other.
//
// A kill from the connection served, when it may ask for one (it sent no hello, or said it is an
// owner), ends the wait at once with the session given up: a start followed at once by `end`
// must leave nothing running, so the program is never started. Other requests are ignored during
// the wait, a kill from a role below owner included.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "hold/holder/viewers.h"
#include "rude/frame.h"

namespace ovix {

inline constexpr std::chrono::seconds kFirstViewerWait{3};

// The connection that the first-viewer wait keeps, and the size it asked for.
struct FirstViewer {
  int fd = -1;  // -1: none kept
  FrameDecoder decoder;
  std::optional<Hello> hello;
  bool sent_frame = false;  // it sent at least one whole frame during the wait
  bool kill = false;        // it asked for a kill, with the right to: the session is given up
  // Frames that came in the same read after the size: the loop serves them once the program
  // runs, so what a viewer types right after sending its size is not lost.
  std::vector<Frame> after_size;
  Monotonic::time_point accepted_at;
  std::uint64_t cols = 120;
  std::uint64_t rows = 36;
};

// Waits up to kFirstViewerWait for one connection to ask for a size (a resize from a connection
// whose role is not viewer) or for a kill, or until `stopped` says the start-up is over (a signal
// came: it is asked after every wake-up, and a signal wakes the wait). A stopped wait keeps no
// connection; a killed one keeps the asker's, for the holder to close once it has taken back
// what the start made.
FirstViewer wait_first_viewer(int listen_fd, bool owner_only, const std::function<bool()>& stopped);

// The frames of the connection the wait serves; true when they ended the wait (a size was taken,
// or a kill asked for). A refused connection is closed and `pending` forgotten.
bool serve_wait_frames(FirstViewer& pending, const std::vector<Frame>& frames, bool owner_only);

}  // namespace ovix
