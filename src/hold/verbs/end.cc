// end <id>
#include "hold/verbs/end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "base/boot_id.h"
#include "base/child_processes.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json_fields.h"
#include "base/paths.h"
#include "base/proc_exe.h"
#include "base/unix_socket.h"
#include "hold/holder/session_holders.h"
#include "hold/verbs/end_wait.h"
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
// How often `end` tries the socket and looks again while it waits for a holder on its way
// (end_wait.h), and how long before it a job of its shell may have been started to be one.
constexpr auto kBindStep = 5ms;
constexpr std::chrono::milliseconds kJobsBefore = 1s;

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

// A job of the shell that ran this `end`, and the program it ran when it was last seen.
struct Job {
  pid_t pid = 0;
  ExecutableKey program;
};

// The jobs that the shell which ran this `end` started just before it (up to kJobsBefore before),
// any of which may be on its way to a holder (in `ovix-hold --id <id> … & ovix-hold end <id>`
// the first job may not yet be anything that can be told for a holder, or a `setsid -f` that
// is about to hand over to a process of its own): the processes this one's parent forked
// before it, and this process's own children (a shell that ran `end` as its last command
// became it, and what it started in the background is this process's now; `end` itself starts
// nothing).
std::vector<Job> jobs_started_before() {
  const pid_t self = ::getpid();
  const std::optional<ProcStat> own = read_proc_stat(self);
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (!own || !own->start_ticks || ticks_per_second <= 0) return {};
  const std::uint64_t end_ticks = *own->start_ticks;
  const std::uint64_t window = static_cast<std::uint64_t>(ticks_per_second) *
                               static_cast<std::uint64_t>(kJobsBefore.count()) / 1000;
  std::vector<Job> jobs;
  std::vector<pid_t> candidates = children_of(self);
  for (const pid_t pid : children_of(::getppid())) {
    if (pid != self) candidates.push_back(pid);
  }
  for (const pid_t pid : candidates) {
    const std::optional<ProcStat> stat = read_proc_stat(pid);
    const std::optional<ExecutableKey> key = executable_key(pid);
    if (stat && stat->start_ticks && *stat->start_ticks <= end_ticks &&
        *stat->start_ticks + window >= end_ticks && key) {
      jobs.push_back(Job{pid, *key});
    }
  }
  return jobs;
}

// Looks at `jobs` again: drops each that has ended, and notes the new program of each that has
// run one since it was last seen. Whether one was dropped or ran a new program: what it has
// become, or what it started before it ended, shows only in a look at the processes begun after
// this one.
bool jobs_moved(std::vector<Job>& jobs) {
  bool moved = false;
  std::vector<Job> left;
  for (const Job& job : jobs) {
    const std::optional<ExecutableKey> key =
        process_runs(job.pid) ? executable_key(job.pid) : std::nullopt;
    if (key != job.program) moved = true;
    if (key) left.push_back(Job{job.pid, *key});
  }
  jobs = std::move(left);
  return moved;
}

// A connection to the socket of session `id`, waiting for a holder on its way to it while
// end_wait_step says so: the socket is tried, then this user's processes and the jobs of the
// shell that ran this `end` are looked at, again and again. -1, `waited_for` left empty, when
// nothing is on its way or each holder has ended without answering (a second holder of a held
// session gives up); -1 with the pid of one still starting when the wait is over.
int connect_when_bound(const std::string& dir, const std::string& id,
                       std::optional<pid_t>& waited_for) {
  EndWait wait = end_wait_begun(Monotonic::now());
  std::vector<Job> jobs = jobs_started_before();
  for (;;) {
    const int fd = connect_holder(dir, id);
    if (fd >= 0) return fd;
    const bool moved = jobs_moved(jobs);
    // Looked for afresh each time: a wrapper may hand over to a process of its own.
    const SessionHolders starting = holders_of_session(id, dir);
    EndWaitSight sight{std::nullopt, moved || starting.some_changing, !jobs.empty()};
    if (!starting.holders.empty()) sight.holder = starting.holders.front();
    const EndWaitStep step = end_wait_step(wait, sight, Monotonic::now());
    switch (step.next) {
      case EndWaitNext::look_again:
        std::this_thread::sleep_for(kBindStep);
        break;
      case EndWaitNext::last_try:
        return connect_holder(dir, id);
      case EndWaitNext::not_answering:
        waited_for = step.holder;
        return -1;
    }
  }
}

// A session without a record: a holder still starting (bound, waiting for its first viewer,
// its program not yet run) has no record yet, and answers on its socket; one that has not even
// bound it yet is waited for. It is asked to kill as a live holder is, so that a start followed
// at once by `end` leaves nothing running. Its pid comes from the socket itself, whose listener
// the kernel names; the connection has already shown that it runs as this user. Nothing
// answering, it is no session.
Outcome end_starting_session(const std::string& dir, const std::string& id) {
  std::optional<pid_t> waited_for;
  const int fd = connect_when_bound(dir, id, waited_for);
  if (waited_for) {
    return die_with("holder " + std::to_string(*waited_for) + " of " + id +
                        " is starting but its socket does not answer",
                    HolderExitCode::kNoAnswer);
  }
  if (fd < 0) return no_session_line(id);
  const std::optional<pid_t> pid = peer_pid(fd);
  if (!pid) {
    ::close(fd);
    return no_session_line(id);
  }
  return kill_and_watch(fd, id, *pid);
}

}  // namespace

Outcome cmd_end(const ParsedArgs& args) {
  const std::string& id = args.positional(0);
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
