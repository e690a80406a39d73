// The whole state of one holder process: its session's identity and options, its files and
// descriptors, its viewers, its window, and what it tracks of the session's output. One value
// exists per holder; the event loop owns it and every holder-side component reads or changes it
// in place, on the holder's one thread. Nothing here locks.
//
// Agent lanes keep their own state beside this one; a terminal session has none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "hold/events_log.h"
#include "hold/session_log.h"
#include "rude/frame.h"
#include "rude/osc.h"

namespace ovix {

// Roles rise in this order. A connection that never said hello has no role at all and is not
// limited by one (that is how the local client verbs connect).
enum class Role : std::uint8_t { viewer, driver, answerer, owner };

std::string_view role_word(Role role);

// Why bytes were queued for a viewer; a viewer whose queue fails is dropped with this reason.
enum class WritePurpose : std::uint8_t {
  write,         // frames to every viewer: output, events, status, marks
  reply,         // a reply or refusal to one viewer
  replay,        // the status and the kept output sent to a new connection
  agent_replay,  // a lane's kept events sent to a new connection
  record,        // the status sent to the viewer that attached before the program started
};

std::string_view drop_reason(WritePurpose purpose);

// Bytes waiting to be sent to one viewer. Sockets are non-blocking: what the socket does not
// take at once waits here, and the loop sends more when the socket is writable. A queue that
// makes no progress for kViewerStallLimit has its viewer dropped, with the purpose of the bytes
// at its head as the reason.
struct OutputQueue {
  struct Chunk {
    std::string bytes;
    std::size_t sent = 0;  // bytes of `bytes` already sent
    WritePurpose purpose = WritePurpose::write;
  };
  std::deque<Chunk> chunks;
  std::size_t queued = 0;             // unsent bytes in all chunks
  Monotonic::time_point last_progress;  // last send that moved bytes, or when the queue filled

  bool empty() const { return queued == 0; }
};

// One connection to the session's socket.
struct Viewer {
  std::uint32_t number = 0;  // 1, 2, 3, ...; never reused within one holder
  int fd = -1;
  FrameDecoder decoder;
  std::optional<std::string> actor;  // from the hello, at most 128 characters
  bool read_only = false;
  std::optional<Role> role;          // none until a hello
  OutputQueue out;
  // Owner-only sessions hold the kept output and live output back from a connection until its
  // first frame shows who it is, or until kHeldOutputGrace has passed since `accepted_at`.
  bool held = false;
  Monotonic::time_point accepted_at;
};

// One open gate: the mark as it arrived (with `at` added) and when it stops being open.
struct Gate {
  nlohmann::json mark;
  Monotonic::time_point deadline;
};

// The terminal output kept for viewers that join later: a ring of the last 1 MiB.
class Scrollback {
 public:
  static constexpr std::size_t kSize = 1u << 20;  // 1,048,576 bytes

  Scrollback();

  void append(std::string_view bytes);
  // Everything kept, oldest byte first.
  std::string contents() const;
  bool empty() const { return pos_ == 0 && !wrapped_; }
  std::size_t write_position() const { return pos_; }
  bool wrapped() const { return wrapped_; }

 private:
  std::unique_ptr<char[]> ring_;
  std::size_t pos_ = 0;
  bool wrapped_ = false;
};

// The holder's output ring: 1 MiB, write position 0, not wrapped.
Scrollback scrollback_new();

// Removes every gate whose deadline is not later than `now`, keeping the others in order.
void prune_expired(std::vector<Gate>& gates, Monotonic::time_point now);

struct HolderState {
  // Identity and options.
  std::string id;
  std::string crew;
  std::string cwd;
  std::vector<std::string> command;
  std::vector<std::string> vendor_args;
  std::optional<std::string> model;
  std::optional<std::string> mode;
  std::optional<std::string> effort;
  std::optional<std::string> provider;
  std::optional<std::string> recovered_from;
  bool owner_only = false;
  bool cli_answers = false;
  std::string boot_id;
  double created_at = 0;

  // Files and descriptors.
  std::string socket_path;
  std::string record_path;
  std::string log_path;
  std::optional<std::string> marks_dir;
  std::optional<EventsLog> events;
  int listen_fd = -1;
  int pty_fd = -1;
  bool pty_open = false;
  pid_t child_pid = 0;
  std::optional<std::int64_t> exit_code;
  // Viewer input the pseudo-terminal has not taken yet (its descriptor is non-blocking, so a
  // program that stops reading never stalls the loop); capped at kPendingInputCap.
  std::string pending_input;

  // Viewers and window.
  std::vector<Viewer> viewers;
  std::uint32_t next_viewer = 1;
  std::optional<std::uint32_t> resize_owner;
  std::uint64_t cols = 120;
  std::uint64_t rows = 36;

  // Output tracking.
  Scrollback scrollback;
  std::optional<double> last_output_at;
  std::optional<Monotonic::time_point> last_output;
  Monotonic::time_point rate_tick;
  std::uint64_t bytes_since_tick = 0;
  double bytes_per_sec = 0;
  OscScanner osc;
  std::set<std::int64_t> signals;
  bool attention = false;
  std::vector<Gate> gates;  // newest first, at most 8
  std::map<std::string, nlohmann::json> verdicts;
  // The ration of log lines that the session's output causes.
  SignalLineBudget signal_lines;

  // Set where viewers were dropped for failed writes: the loop refreshes the record at the end
  // of the cycle (refreshing at once would broadcast from inside a broadcast).
  bool refresh_due = false;

  Viewer* find_viewer(std::uint32_t number);
};

}  // namespace ovix
