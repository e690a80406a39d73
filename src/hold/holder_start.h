// Holder start-up: from the holder-mode flags to a running session and its loop. run_holder
// (declared in holder_flags.h) prepares the sessions folder and the marks folder, detaches,
// shapes the environment, binds the session socket, waits briefly for a first viewer so that the
// program starts at the size of the terminal that will show it, starts the program in a
// pseudo-terminal, writes the first record and enters the loop. Every failure before the loop is
// one "ovix-hold: <message>" line on standard error with its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "hold/viewers.h"
#include "rude/frame.h"

namespace ovix {

inline constexpr std::chrono::seconds kFirstViewerWait{3};

// The marks folder's path made absolute against `cwd`: "." parts and repeated "/" removed, ".."
// kept.
std::string absolute_path(std::string_view path, std::string_view cwd);

// Whether the session files at these paths belong to a holder that is running now: the record
// names a live holder process of this boot (not this process), or the socket accepts a
// connection. Nothing is created or removed.
bool session_already_held(const std::string& socket_path, const std::string& record_path);

// Whether a record's text names a live holder of this boot other than `self`.
bool record_names_live_holder(std::string_view record_text, std::string_view this_boot, pid_t self);

// Binds and listens on `socket_path` through `<socket_path>.tmp` and a rename; dies with the
// start-up's messages when that fails. Returns the listening descriptor (close-on-exec).
int bind_session_socket(const std::string& socket_path);

// The connection that the first-viewer wait keeps, and the size it asked for.
struct FirstViewer {
  int fd = -1;  // -1: none kept
  FrameDecoder decoder;
  std::optional<Hello> hello;
  bool sent_frame = false;  // it sent at least one whole frame during the wait
  // Frames that came in the same read after the size: the loop serves them once the program
  // runs, so what a viewer types right after sending its size is not lost.
  std::vector<Frame> after_size;
  Monotonic::time_point accepted_at;
  std::uint64_t cols = 120;
  std::uint64_t rows = 36;
};

// Waits up to kFirstViewerWait for one connection to ask for a size (a resize from a connection
// whose role is not viewer), serving one connection at a time. In an owner-only session a hello
// below owner is refused and the connection closed.
FirstViewer wait_first_viewer(int listen_fd, bool owner_only);

}  // namespace ovix
