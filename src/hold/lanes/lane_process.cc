#include "hold/lanes/lane_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_processes.h"
#include "base/files.h"
#include "hold/lanes/claude_control.h"
#include "hold/lanes/claude_mcp.h"
#include "hold/lanes/codex_session.h"
#include "base/spawn.h"
#include "hold/args.h"
#include "hold/lanes/vendor_argv.h"
#include "hold/lanes/vendor_bin.h"

namespace ovix {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<void> lane_spawn(AgentLane& lane, const std::optional<std::string>& prompt,
                        const EnvLookup& env, const std::string& shell) {
  if (lane.child) return Error{"already running"};
  if (!lane.binary_looked_up) {
    lane.binary_looked_up = true;
    if (!env_text(env, vendor_bin_variable(lane.vendor))) {
      lane.vendor_binary = resolve_vendor_bin(shell, std::string(word(lane.vendor)));
    }
  }
  const std::vector<std::string> command = vendor_argv(lane, prompt, env);
  if (lane.vendor == Vendor::Claude) {
    if (const auto mcp = claude_mcp_config(lane, env); mcp && is_empty_mcp_path(lane, *mcp)) {
      if (Result<void> made = ensure_empty_mcp_config(*mcp); !made.ok()) return made;
    }
  }
  // The tool's standard error may say anything about the user's work: the log is private like
  // every file of the session, and is never reached through a link.
  const int log = ::open(lane.agent_log_path.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (log < 0) return Error{files::error_text(errno)};
  std::vector<std::string> argv = {shell, "-l", "-c", "exec \"$@\"", "sh"};
  argv.insert(argv.end(), command.begin(), command.end());
  // The tool leads a group of its own: what it starts (shells, servers) ends with the lane.
  Result<SpawnedChild> started = spawn_process(
      argv, SpawnOptions{.in = {StdStream::pipe}, .out = {StdStream::pipe},
                         .err = {StdStream::descriptor, log}, .group = ChildGroup::own_group,
                         .nonblocking = true});
  ::close(log);
  if (!started.ok()) {
    return Error{"spawn " + join_args(command, 0) + ": " + started.error().message};
  }

  close_fd(lane.stdin_fd);
  close_fd(lane.stdout_fd);
  lane.child = LaneProcess{started->pid, std::nullopt};
  lane.stdin_fd = started->stdin_fd;
  lane.stdout_fd = started->stdout_fd;
  // Room for a large event line in the pipe, so the tool writes it without waiting on the holder
  // for every 64 KiB; where the system allows less, the pipe keeps its size.
  (void)::fcntl(lane.stdout_fd, F_SETPIPE_SZ, kLanePipeSize);
  lane.stdin_pending.clear();
  lane.output_buffer.clear();
  lane.discarding_line = false;
  lane.output_eof = false;
  lane.last_exit.reset();
  lane.last_error.reset();
  lane.interrupted = false;
  if (lane.per_turn) ++lane.turns_started;
  if (lane.vendor == Vendor::Codex) codex_handshake(lane);
  if (lane.vendor == Vendor::Claude) claude_startup_requests(lane);
  return {};
}

void lane_stop(AgentLane& lane, const ChildrenAccess& adopted) {
  close_fd(lane.stdin_fd);
  lane.stdin_pending.clear();
  if (lane.child) {
    // A process already reaped is not signalled: its pid may belong to another program by now.
    if (!lane.child->exit_status) lane.child->exit_status = end_group(lane.child->pid, kLaneStopGrace);
    close_fd(lane.stdout_fd);
    lane.output_eof = false;
    lane.child.reset();
  }
  // What left the group (a server in a session of its own), and what earlier processes of the
  // tool left when they ended, has come to the holder: the holder's only other children. An
  // ending of a turn's leftovers that was under way has nothing left to do after this.
  lane.leftovers.reset();
  if (lane.ends_adopted) end_all_children(kAdoptedEndLimit, adopted, kLaneSettle);
}

std::optional<EndingStep> lane_end_leftovers(AgentLane& lane, Monotonic::time_point now,
                                             const ChildrenAccess& access) {
  if (!lane.per_turn || !lane.ends_adopted || lane.child) return std::nullopt;
  lane.leftovers = children_ending(now, kLaneStopGrace, kAdoptedEndLimit, kLaneSettle);
  return lane_step_leftovers(lane, now, access);
}

std::optional<EndingStep> lane_step_leftovers(AgentLane& lane, Monotonic::time_point now,
                                              const ChildrenAccess& access) {
  if (!lane.leftovers) return std::nullopt;
  // Between two turns the holder's children are only what the last one left: the next turn's
  // process starts once they are gone.
  EndingStep step = step_children_ending(*lane.leftovers, now, access);
  if (step.outcome != EndingOutcome::going) lane.leftovers.reset();
  return step;
}

bool lane_child_ended(AgentLane& lane, pid_t pid, int status) {
  if (!lane.child || lane.child->pid != pid || lane.child->exit_status) return false;
  lane.child->exit_status = status;
  return true;
}

std::optional<int> lane_reap(const AgentLane& lane) {
  if (!lane.child) return std::nullopt;
  return lane.child->exit_status;
}

int lane_exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  return 128;
}

std::string lane_drain_output(AgentLane& lane) {
  std::string out;
  if (lane.stdout_fd < 0) return out;
  char buf[65536];
  while (out.size() < kLaneDrainCap) {
    const ssize_t n = ::read(lane.stdout_fd, buf, std::min(sizeof buf, kLaneDrainCap - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void lane_forget_process(AgentLane& lane, int exit_code) {
  close_fd(lane.stdin_fd);
  close_fd(lane.stdout_fd);
  lane.stdin_pending.clear();
  lane.output_eof = false;
  lane.child.reset();
  lane.last_exit = exit_code;
}

}  // namespace ovix
