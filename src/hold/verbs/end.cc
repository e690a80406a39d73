// end <id>
#include "hold/verbs/end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/boot_id.h"
#include "base/child_processes.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "base/pid.h"
#include "base/unix_socket.h"
#include "rude/frame.h"
#include "rude/holder_exchange.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;

// How long `end` reads the socket after its kill, and then watches the holder's process.
constexpr auto kDrainTime = 2s;
constexpr auto kWatchTime = 2s;
constexpr auto kWatchStep = 50ms;

Outcome no_session_line(const std::string& id) {
  return die_with("no session " + id, HolderExitCode::kNoSuchSession);
}

// Reads and throws away what the holder sends until it closes the connection, a read fails,
// or the drain time has passed.
void drain(int fd) {
  const auto deadline = Monotonic::now() + kDrainTime;
  char buf[4096];
  while (Monotonic::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

// True when `pid` still runs once the watch time has passed.
bool still_running_after_watch(std::int64_t pid) {
  if (pid < 2) return false;
  const auto deadline = Monotonic::now() + kWatchTime;
  for (;;) {
    if (!process_runs(static_cast<pid_t>(pid))) return false;
    if (Monotonic::now() >= deadline) return true;
    // sleep_for resumes a sleep that a signal cut short.
    std::this_thread::sleep_for(kWatchStep);
  }
}

// Asks the holder on `fd` (a connection to its socket, nothing sent yet) to kill its session,
// reads until it lets go, and watches `pid` until it is gone: "ended <id>", or the holder that
// did not exit.
Outcome kill_and_watch(int fd, const std::string& id, std::int64_t pid) {
  // No hello: a connection without a role may ask for the kill. A failed write shows below, as
  // a holder that did not exit.
  send_all(fd, json_frame({{"op", "kill"}}));
  drain(fd);
  ::close(fd);
  if (still_running_after_watch(pid)) {
    return die_with("holder " + std::to_string(pid) + " did not exit", HolderExitCode::kNoAnswer);
  }
  return ok_outcome("ended " + id + "\n");
}

// A session without a record: a holder still starting (bound, waiting for its first viewer,
// its program not yet run) has no record yet, and answers on its socket. It is asked to kill as
// a live holder is, so that a start followed at once by `end` leaves nothing running. Its pid
// comes from the socket itself, whose listener the kernel names; the connection has already
// shown that it runs as this user. Nothing answering, it is no session.
Outcome end_starting_session(const std::string& dir, const std::string& id) {
  const int fd = connect_holder(dir, id);
  if (fd < 0) return no_session_line(id);
  const std::optional<pid_t> pid = peer_pid(fd);
  if (!pid) {
    ::close(fd);
    return no_session_line(id);
  }
  return kill_and_watch(fd, id, *pid);
}

}  // namespace

char process_state(std::string_view proc_stat) {
  const std::optional<ProcStat> stat = parse_proc_stat(proc_stat);
  return stat ? stat->state : '?';
}

bool process_runs(pid_t pid) {
  if (!pid_alive(pid)) return false;
  // A process that has exited answers the null signal until its parent reaps it; a holder that
  // has exited is gone, however slowly its parent reaps.
  const auto stat = files::read_all("/proc/" + std::to_string(pid) + "/stat");
  const char state = stat ? process_state(*stat) : '?';
  return state != 'Z' && state != 'X';
}

Outcome cmd_end(ArgList& args) {
  if (args.empty()) return usage_line(kUsageEnd);
  const std::string id = args.front();
  if (!is_session_id(id)) return no_session_line(id);
  const std::string dir = paths::sessions_dir();
  const std::optional<std::string> text = files::read_all(session_path(dir, id, kRecordSuffix));
  if (!text) return end_starting_session(dir, id);
  const nlohmann::json record = parse_record_text(*text);
  const std::int64_t pid = json::int64_field(record, record_keys::kHolderPid).value_or(0);
  const std::string pid_text = std::to_string(pid);

  if (!session_is_live(dir, id, record, boot_id())) {
    remove_dead_session_files(dir, id, false);
    return ok_outcome({}, "ovix-hold: holder " + pid_text + " is already gone; clearing the record\n");
  }
  if (!held_by_this_program(record)) {
    return die_with(id + " is held by a Swift mox-hold: a second client on its socket would "
                         "displace its viewer — use `mox term kill " + id + "` from the tile",
                    HolderExitCode::kRefused);
  }

  const int fd = connect_holder(dir, id);
  if (fd < 0) {
    return die_with("holder " + pid_text + " is alive but its socket does not answer",
                    HolderExitCode::kNoAnswer);
  }
  return kill_and_watch(fd, id, pid);
}

}  // namespace ovix
