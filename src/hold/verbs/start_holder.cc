/*
 * Spawns a holder and judges from outside whether it came up, by polling the sessions folder for
 * the files it leaves there. start_holder() sends the child's standard error to a file, waits for
 * the socket and then the record, and reaps the child between looks. A failure answer is made from
 * the exit status found that way and the last line of that file, so the file must be read before
 * it is removed.
 */
#include "hold/verbs/start_holder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/spawn.h"
#include "base/text_lines.h"
#include "rude/session_record.h"

namespace ovix {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// At one look per step, 3 s allow about 120 looks for the socket and 5 s about 200 for the record.
constexpr auto kSocketWait = 3s;
constexpr auto kRecordWait = 5s;
constexpr auto kLookStep = 25ms;
constexpr auto kSettle = 150ms;

// Any failure of stat counts as absent, a dangling link included.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An error file that cannot be read and one with no usable line both give null.
Json detail_of(const std::string& err_path) {
  const std::optional<std::string> text = files::read_all(err_path);
  if (!text) return nullptr;
  const std::optional<std::string> detail = start_error_detail(*text);
  return detail ? Json(*detail) : Json(nullptr);
}

// The answer for a holder that ended (or never answered) without going live.
Outcome did_not_answer(const std::string& id, const std::optional<int>& status,
                       const std::string& err_path) {
  const Json detail = detail_of(err_path);
  ::unlink(err_path.c_str());
  // The status is empty when the holder still runs after the wait, and a holder killed by a signal
  // has a status but no exit code; both give a null "exit".
  const bool exited = status && WIFEXITED(*status);
  if (exited && WEXITSTATUS(*status) == 6) {
    return print_json_exit({{"detail", detail},
                            {"error", "vendor_no_resume"},
                            {"fix", "recover --fresh"},
                            {"id", id},
                            {"ok", false}},
                           HolderExitCode::kVendorNoResume);
  }
  return print_json_exit({{"detail", detail},
                          {"error", "holder_did_not_answer"},
                          {"exit", exited ? Json(WEXITSTATUS(*status)) : Json(nullptr)},
                          {"id", id},
                          {"ok", false}},
                         HolderExitCode::kNoAnswer);
}

}  // namespace

// The product wraps modulo 2^32, and the shift keeps just the low 12 bits of the pid, which land
// in the top three digits. For 5 s, 7 ns and pid 1, 5000000007 wraps to 2a05f207, and the
// exclusive-or with 00100000 gives "2a15f207".
std::string new_session_id(std::int64_t seconds, std::uint32_t nanos, pid_t pid) {
  const auto secs = static_cast<std::uint32_t>(seconds < 0 ? 0 : seconds);
  const std::uint32_t clock = secs * 1000000000u + (seconds < 0 ? 0 : nanos);
  const std::uint32_t mixed = clock ^ (static_cast<std::uint32_t>(pid) << 20);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", mixed);
  return text;
}

std::string fresh_session_id(const std::string& dir) {
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string id = new_session_id(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec), ::getpid());
    if (!exists(session_path(dir, id, kRecordSuffix)) && !exists(session_path(dir, id, kSocketSuffix))) {
      return id;
    }
    // The clock moves on between two readings, and with it the id.
    std::this_thread::sleep_for(1us);
  }
}

Result<std::string> own_executable() {
  std::optional<std::string> path = files::link_target("/proc/self/exe");
  if (!path || path->empty()) return Error{"cannot find my own executable"};
  return std::move(*path);
}

// The line found is a view into `text`, so it is copied out to outlive it.
std::optional<std::string> start_error_detail(std::string_view text) {
  const std::optional<std::string_view> line = last_line_that(text);
  if (!line) return std::nullopt;
  return std::string(*line);
}

std::optional<Outcome> start_holder(const std::string& program, const ArgList& args,
                                    const std::string& dir, const std::string& id) {
  // The folder is made (private) before the error file goes into it.
  (void)files::make_dirs(dir, 0700);
  const std::string err_path = session_path(dir, id, kStartErrSuffix);
  // Truncating drops what an earlier start of the same id wrote, which would otherwise pass for
  // this holder's error.
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  Result<SpawnedChild> started =
      spawn_process(argv, SpawnOptions{.err = {StdStream::descriptor, err}});
  if (err >= 0) ::close(err);
  if (!started.ok()) {
    return print_json_exit({{"detail", started.error().message}, {"error", "spawn_failed"}, {"ok", false}},
                           HolderExitCode::kNoAnswer);
  }
  const pid_t pid = started->pid;
  const std::string socket = session_path(dir, id, kSocketSuffix);
  const std::string record = session_path(dir, id, kRecordSuffix);

  std::optional<int> status;
  const auto socket_deadline = Monotonic::now() + kSocketWait;
  while (Monotonic::now() < socket_deadline && !exists(socket)) {
    // A child can be reaped once, so its status is kept for the record loop and the failure
    // answer.
    if (!status) status = reap_nohang(pid);
    if (status) break;
    std::this_thread::sleep_for(kLookStep);
  }
  // Looks once more, since the socket may have appeared just before the holder ended or the time
  // ran out.
  if (!exists(socket)) return did_not_answer(id, status, err_path);

  // Counted from the moment the socket is seen, so the waits and the settling pause add up to
  // about 8.15 s at worst.
  const auto record_deadline = Monotonic::now() + kRecordWait;
  while (Monotonic::now() < record_deadline && !exists(record)) {
    // A holder that has ended writes no record: its failure is reported, not a missing session.
    if (!status) status = reap_nohang(pid);
    if (status) return did_not_answer(id, status, err_path);
    std::this_thread::sleep_for(kLookStep);
  }
  ::unlink(err_path.c_str());
  std::this_thread::sleep_for(kSettle);
  return std::nullopt;
}

}  // namespace ovix
