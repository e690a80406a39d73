// end <id> · dismiss <id>
#include "hold/cmd_end.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "base/boot_id.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json_writer.h"
#include "base/paths.h"
#include "base/unix_socket.h"
#include "hold/exit.h"
#include "hold/holder_client.h"
#include "hold/holder_flags.h"
#include "hold/record_store.h"
#include "hold/verbs.h"
#include "rude/frame.h"

namespace ovix {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// How long `end` reads the socket after its kill, and then watches the holder's process.
constexpr auto kDrainTime = 2s;
constexpr auto kWatchTime = 2s;
constexpr auto kWatchStep = 50ms;

[[noreturn]] void answer(Json value, HolderExitCode status) { print_json_exit(value, status); }

[[noreturn]] void no_such_session(const std::string& id) {
  answer({{"error", "no_such_session"}, {"id", id}, {"ok", false}}, HolderExitCode::kNoSuchSession);
}

[[noreturn]] void no_session_line(const std::string& id) {
  die_with("no session " + id, HolderExitCode::kNoSuchSession);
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

}  // namespace

char process_state(std::string_view proc_stat) {
  // "<pid> (<name>) <state> ...": the name may hold anything, ")" included, so the state is
  // found after the last ")".
  const std::size_t close = proc_stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= proc_stat.size()) return '?';
  return proc_stat[close + 2];
}

bool process_runs(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A process that has exited answers the null signal until its parent reaps it; a holder that
  // has exited is gone, however slowly its parent reaps.
  const auto stat = files::read_all("/proc/" + std::to_string(pid) + "/stat");
  const char state = stat ? process_state(*stat) : '?';
  return state != 'Z' && state != 'X';
}

void cmd_end(ArgList& args) {
  if (args.empty()) die_usage(kUsageEnd);
  const std::string id = args.front();
  if (!is_session_id(id)) no_session_line(id);
  const std::string dir = paths::sessions_dir();
  const std::optional<std::string> text = files::read_all(session_path(dir, id, kRecordSuffix));
  if (!text) no_session_line(id);
  const Json record = parse_record_text(*text);
  const std::int64_t pid = record.is_object() && record.contains("holder_pid")
                               ? json_int64(record.at("holder_pid")).value_or(0)
                               : 0;
  const std::string pid_text = std::to_string(pid);

  if (!record_is_live(record, boot_id())) {
    write_stderr("ovix-hold: holder " + pid_text + " is already gone; clearing the record\n");
    remove_dead_session_files(dir, id, false);
    exit_with(HolderExitCode::kOk);
  }
  if (!held_by_this_program(record)) {
    die_with(id + " is held by a Swift mox-hold: a second client on its socket would displace "
                  "its viewer — use `mox term kill " + id + "` from the tile",
             HolderExitCode::kRefused);
  }

  const int fd = connect_holder(id);
  if (fd < 0) {
    die_with("holder " + pid_text + " is alive but its socket does not answer",
             HolderExitCode::kNoAnswer);
  }
  // No hello: a connection without a role may ask for the kill. A failed write shows below, as
  // a holder that did not exit.
  send_all(fd, json_frame({{"op", "kill"}}));
  drain(fd);
  ::close(fd);
  if (still_running_after_watch(pid)) {
    die_with("holder " + pid_text + " did not exit", HolderExitCode::kNoAnswer);
  }
  write_stdout("ended " + id + "\n");
  exit_with(HolderExitCode::kOk);
}

Json check_holder_alive(const std::string& id) {
  if (!is_session_id(id)) no_such_session(id);
  Json record = read_record(id);
  if (!record.is_object() || !record.contains("holder_pid")) no_such_session(id);
  if (record_is_live(record, boot_id())) {
    answer({{"error", "refused"}, {"id", id}, {"ok", false}, {"reason", "holder_alive"}},
           HolderExitCode::kRefused);
  }
  return record;
}

void cmd_dismiss(ArgList& args) {
  if (args.empty()) die_usage(kUsageDismiss);
  const std::string id = args.front();
  if (!is_session_id(id)) no_such_session(id);
  const std::string dir = paths::sessions_dir();
  const std::string path = session_path(dir, id, kRecordSuffix);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    answer({{"already", "gone"}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
  }
  Json record = check_holder_alive(id);
  if (record.value("dismissed", Json(nullptr)) == Json(true)) {
    answer({{"already", "dismissed"}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
  }
  record["dismissed"] = true;
  record["dismissed_at"] = now_epoch_secs();
  const std::optional<std::string> text = json::write(record);
  if (!text || !files::replace_atomically(path, path + ".tmp", *text, 0600)) {
    answer({{"error", "write_failed"}, {"id", id}, {"ok", false}}, HolderExitCode::kNoAnswer);
  }
  answer({{"dismissed", true}, {"id", id}, {"ok", true}}, HolderExitCode::kOk);
}

}  // namespace ovix
