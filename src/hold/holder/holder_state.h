// The whole state of one holder process. One value exists per holder; the loop owns it and every
// holder-side component reads or changes it in place, on the holder's one thread. Nothing here
// locks.
//
// What every holder has (its identity and options, its socket and files, its viewers and window,
// how fast its session speaks) sits here; what only one kind of session has sits in `session`:
// a terminal session (a program in a pseudo-terminal, terminal_session.h) or an agent lane (an
// agent tool on pipes, lane_session.h). The loop asks the session which descriptors to watch and
// hands it their readiness; it never looks inside. The session log is written through the state
// as well (holder_log and the like below), which knows its path, its cap and its ration of lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "hold/holder/events_log.h"
#include "hold/holder/holder_flags.h"
#include "hold/holder/lane_session.h"
#include "hold/holder/output_queue.h"
#include "hold/holder/session_log.h"
#include "hold/holder/session_socket.h"
#include "hold/holder/terminal_session.h"
#include "rude/frame.h"

namespace ovix {

// Roles rise in this order. A connection that never said hello has no role at all and is not
// limited by one (that is how the local client verbs connect).
enum class Role : std::uint8_t { viewer, driver, answerer, owner };

std::string_view role_word(Role role);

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
  // A lane's kept events still to go to this connection, from this `seq` on: its replay on
  // connecting, or what a `replay` request asked for. They are taken from the lane's ring as
  // the socket takes them (lane_session.h), so no connection holds a copy of the ring, and a
  // `replay` that comes before they went out says where they start. None once all went out.
  std::optional<std::uint64_t> replay_from;
  // `replay` requests that asked for a confirmation, owed once that replay has gone out.
  std::uint32_t replay_confirms = 0;
  // Set, with the reason it goes, once a write to the connection failed or it hung up: nothing
  // more is sent to it, and the loop serves what it had sent and drops it between passes
  // (viewers.h), never from inside a broadcast or another viewer's request.
  std::optional<std::string_view> departing;
};

// The size of the loop's one read buffer, which every read of a viewer's socket, the terminal or a
// lane's pipe goes through; a terminal drained outside the loop reads as much at a time.
inline constexpr std::size_t kReadBufferSize = 64u << 10;

// The loop's clock, read once per cycle (after the wait for readiness): every decision of that
// cycle (deadlines, rates, stamps in the record) uses the same reading.
struct Now {
  Monotonic::time_point mono;
  double wall = 0;  // seconds since the epoch, with fraction
};

// Reads both clocks.
Now read_now();

using Session = std::variant<TerminalSession, LaneSession>;

// What viewers may make the holder keep. A hostile local client could otherwise hold memory
// with partial frames or descriptors with idle connections until the holder is exhausted.
struct ViewerBounds {
  // A frame announcing a larger payload closes its connection (nothing of that size is kept).
  std::uint32_t frame_cap = 1u << 20;
  // Partial frames of all connections together; past it the connection with the largest one is
  // closed.
  std::size_t partial_total = 64u << 20;
  // Connections served at once; one more is accepted and closed at once.
  std::size_t max_connections = 256;
};

struct HolderState {
  // Identity and options, kept whole as the flags gave them; a lane's requests change the model,
  // the effort and the permission mode.
  HolderFlags options;
  std::optional<std::string> mode;
  std::string boot_id;
  double created_at = 0;

  // The socket and the files.
  std::string socket_path;
  std::string record_path;
  std::string log_path;
  std::uint64_t log_cap = kSessionLogCap;
  // The ration of log lines that the program's output or any connection can cause at will.
  SignalLineBudget log_lines;
  std::optional<EventsLog> events;
  int listen_fd = -1;
  // The file the holder put at socket_path, to see when it is deleted or replaced.
  BoundSocket socket_file;
  // Out of descriptors, accept fails while the listening socket stays readable: the loop stops
  // watching it until then.
  Monotonic::time_point accept_paused_until{};

  // Viewers and window.
  ViewerBounds bounds;
  std::vector<Viewer> viewers;
  std::uint32_t next_viewer = 1;
  std::optional<std::uint32_t> resize_owner;
  std::uint64_t cols = 120;
  std::uint64_t rows = 36;

  // How the session speaks: terminal bytes or agent lines alike.
  std::optional<double> last_output_at;
  std::optional<Monotonic::time_point> last_output;
  Monotonic::time_point rate_tick;
  std::uint64_t bytes_since_tick = 0;
  double bytes_per_sec = 0;

  Session session;
  // The signalfd that tells of ended children (child_exits.h); -1 without one.
  int child_exits_fd = -1;

  Now now;  // the current cycle's clock (the loop sets it; start-up reads it once)
  // Set where viewers were dropped or marked departing: the loop refreshes the record at the end
  // of the cycle (refreshing at once would broadcast from inside a broadcast).
  bool refresh_due = false;
  // Set when the current cycle handed viewer input to the session: the once-a-second tick then
  // waits for the next cycle, so that the echo a typist waits for is not held behind the
  // record's write.
  bool input_this_cycle = false;
  // What the record file says but for its time ("last_seen"), when it was written, and the file
  // itself (device and inode), so that a record with nothing new is not written again.
  std::string record_said;
  Monotonic::time_point record_written_at{};
  std::pair<dev_t, ino_t> record_file{};
  // The last status frame sent to the viewers (without its time), when, and when one is due.
  std::string status_sent;
  std::optional<Monotonic::time_point> status_sent_at;
  std::optional<Monotonic::time_point> status_due_at;
  // Set by the shutdown: the loop returns at once, and the holder ends with status 0.
  bool finished = false;

  Viewer* find_viewer(std::uint32_t number);
};

// The terminal session of the state, or null for an agent lane.
TerminalSession* terminal(HolderState& state);
const TerminalSession* terminal(const HolderState& state);

// The lane of the state, or null for a terminal session.
LaneSession* lane_of(HolderState& state);
const LaneSession* lane_of(const HolderState& state);

// The session log of the holder's state (session_log.h), what every holder-side component logs
// with: a line always written.
void holder_log(const HolderState& state, std::string_view text);
// A line that the session's output or any connection can cause at will (a signal, a mark, a
// viewer attached or gone): written under the state's budget of such lines (holder_log_signal),
// in a terminal session and an agent lane alike.
void holder_log_rationed(HolderState& state, std::string_view text);
// The count line the state's budget owes, if any (holder_log_owed of session_log.h); the loop
// asks every cycle, the shutdown with `force`.
void holder_log_owed(HolderState& state, bool force = false);

}  // namespace ovix
