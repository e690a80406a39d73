// A lane tool's process: started through the user's login shell (`<shell> -l -c 'exec "$@"' sh
// <command line>`, so the tool sees the PATH and settings of the user's terminal), its standard
// input and output on non-blocking pipes to the holder, its standard error appended to the
// session's `<id>.agent.log`. `claude` and `codex` lanes start it when the holder starts and keep
// it; `grok` and `sorl` lanes start one per turn.
//
// The holder's loop reads the tool's output (lane_read_output); when the holder reaps an ended
// child that is the tool, its status is kept here (lane_child_ended), and at the end of the cycle
// the lane handles the end (lane_reap). What the tool printed just before it ended is read before
// its pipe is closed (lane_drain_output), so its last lines are never lost.
//
// Used from the holder's one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "hold/lanes/agent_lane.h"
#include "hold/lanes/env_lookup.h"

namespace ovix {

// The wait between hanging up the tool and killing it.
inline constexpr std::chrono::milliseconds kLaneStopGrace{300};
// The most output read from a tool's pipe once its process has ended.
inline constexpr std::size_t kLaneDrainCap = std::size_t{8} << 20;
// The size asked for the pipe of a lane's output: room for much of a large event line, so the tool
// is not stopped every 64 KiB to wait for the holder. Pipes beyond the default size count against
// a per-user allowance (64 MiB by default), which a hundred lanes at this size stay within.
inline constexpr int kLanePipeSize = 512 << 10;

// Starts the tool: `prompt` is the turn's text for a per-turn tool. On the first start the tool's
// program is looked up through `shell` when OVIX_<TOOL>_BIN does not name it. For `claude` the
// empty MCP configuration is made when the lane uses it and it is missing. Refused with "already
// running" while a process exists, "cannot write <path>: <reason>" for the MCP file, the agent
// log's error, or "spawn <command line>: <reason>". On success the lane holds the new process
// (its last exit, last error and interrupt flag cleared; a per-turn lane counts the turn), and
// `codex` has been sent its handshake, `claude` its start-up requests.
Result<void> lane_spawn(AgentLane& lane, const std::optional<std::string>& prompt,
                        const EnvLookup& env, const std::string& shell);

// Ends the tool's process and whatever it started (it leads a process group of its own): its
// input is closed; then, when a process runs, SIGHUP to the group and the tool and SIGTERM to the
// group, a grace of kLaneStopGrace (ended early once nothing of the group runs), SIGKILL to both,
// and only then the tool is reaped (end_group). Its output pipe is closed and the lane has no
// process afterwards. When the lane `ends_adopted`, what any of the tool's processes left
// behind, in the group or out of it, is then killed and reaped too (for at most
// kAdoptedEndLimit), but for the children that `adopted` spares (the holders of sessions the
// tool started, which outlive the lane).
void lane_stop(AgentLane& lane, const ChildrenAccess& adopted = {});

// The longest lane_stop spends ending what the tool left behind.
inline constexpr std::chrono::milliseconds kAdoptedEndLimit{1000};
// How long a child just started is given to show what it is before it is judged: a `setsid`
// that is about to execute a holder is not a holder yet. Shorter than the grace, so a child
// judged late still gets its warning before the kill.
inline constexpr std::chrono::milliseconds kLaneSettle{250};
static_assert(kLaneSettle < kLaneStopGrace);

// What a per-turn tool's turn left running once its process has ended is ended before the next
// turn starts, as lane_stop ends it but without holding up the holder's loop meanwhile. Whatever
// of the tool's group still runs, and what left the group, has come to the holder (a child
// subreaper, when the lane `ends_adopted`): each such child that `access` does not spare gets
// SIGHUP and SIGTERM at once (one just started once it is kLaneSettle old), SIGKILL from
// kLaneStopGrace on, and the ending is given up kAdoptedEndLimit after that. The holder steps it
// at `leftovers->next_look` and whenever a child has ended; lane_send_turn starts no turn while
// it goes on.
//
// Begins that ending for a per-turn lane whose process has just been handled as ended, and takes
// its first step; nothing (no step) for a long-lived tool, a lane that still has a process, or a
// holder that adopts nothing.
std::optional<EndingStep> lane_end_leftovers(AgentLane& lane, Monotonic::time_point now,
                                             const ChildrenAccess& access = {});

// The next step of that ending while it goes on (nothing when there is none); the lane forgets
// the ending once it is done or given up.
std::optional<EndingStep> lane_step_leftovers(AgentLane& lane, Monotonic::time_point now,
                                              const ChildrenAccess& access = {});

// Keeps the wait status of a child the holder reaped when it is the lane's process; false when
// it is not.
bool lane_child_ended(AgentLane& lane, pid_t pid, int status);

// The wait status of the lane's process once it has ended and been reaped; nothing while it runs
// or when the lane has none.
std::optional<int> lane_reap(const AgentLane& lane);

// The exit code the holder records for a lane tool: the exit status, or 128 for any signal.
int lane_exit_code(int wait_status);

// Reads what is still in the tool's output pipe, until its end, until nothing more is ready, or
// up to kLaneDrainCap bytes.
std::string lane_drain_output(AgentLane& lane);

// Closes the ended process's pipes and forgets it: the lane has no process afterwards and its
// last exit is `exit_code`.
void lane_forget_process(AgentLane& lane, int exit_code);

}  // namespace ovix
