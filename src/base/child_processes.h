// What this process knows of the processes below it, from /proc, and how it ends the ones it
// adopted. A holder becomes a child subreaper, so what an agent tool started and left behind
// (a server in its own session, a child whose parent has ended) becomes the holder's own child
// rather than init's: the holder can then reap it when it ends and end it with the lane. Only a
// process's own children are ever signalled here: a child not yet reaped cannot be another
// program under a reused pid.
//
// Used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace ovix {

// The fields of /proc/<pid>/stat that tell a process's place: its state letter ("R", "S", "Z",
// ...), its parent and its process group (0 when the text lacks them), and when it was started
// (forked), in clock ticks since boot.
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  std::optional<std::uint64_t> start_ticks;
};

// Reads the text of a /proc/<pid>/stat; nothing when it names no state. The name in parentheses
// may hold anything, ")" and blanks included: the fields are read after its last ")".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The /proc/<pid>/stat of a process; nothing when it cannot be read (the process is gone).
std::optional<ProcStat> read_proc_stat(pid_t pid);

// Whether process `pid` runs: it answers the null signal and has not exited (a process that has
// exited but is not yet reaped does not run).
bool process_runs(pid_t pid);

// How long ago a process was started (forked: an exec since does not count); nothing when it
// cannot be read.
std::optional<std::chrono::milliseconds> process_age(pid_t pid);

// The processes whose parent is `parent`, ended ones not yet reaped included.
std::vector<pid_t> children_of(pid_t parent);

// The processes that have not ended and run as user `uid` (the owner /proc gives them).
std::vector<pid_t> processes_of_user(uid_t uid);

// Whether a process other than `leader` that has not ended is in process group `group`.
bool group_has_others(pid_t group, pid_t leader);

// Makes this process the reaper of its orphaned descendants. False when the system refuses.
bool become_child_subreaper();

// Reaps the children of this process that have ended, and returns the others (one that ends
// meanwhile among them). Each is still this process's child, not reaped, so its pid cannot name
// another program.
std::vector<pid_t> running_children();

// Ending this process's children, while its loop goes on (a holder between two turns of a tool)
// or at once (end_all_children). Each child gets SIGHUP and SIGTERM when it is first seen, so
// one adopted later gets them when it comes; from `kill_at` on, every child gets SIGKILL; once
// `give_up_at` has come, the ending stops with whatever is left. The caller steps it whenever it
// may have moved: when a child has ended, and at `next_look` at the latest, since a child of a
// child is adopted without a word when its own parent ends.
//
// Not every child need be ended: each is judged (ChildFate) at every step. One that is spared is
// neither signalled nor waited for. One that cannot be judged yet (it has only just started, and
// may still become one to spare once its program is in place) is left alone until it can, until
// `judge_by` at the latest, from when on it is ended like the others.
struct ChildrenEnding {
  Monotonic::time_point kill_at;
  Monotonic::time_point give_up_at;
  Monotonic::time_point next_look;
  Monotonic::time_point judge_by;
  std::vector<pid_t> warned;  // the children that got SIGHUP and SIGTERM
  bool begun = false;         // a child has been signalled
};

// How often an ending looks for children adopted meanwhile: while it waits for them to heed
// SIGTERM, and once it kills.
inline constexpr std::chrono::milliseconds kEndingLookWarning{50};
inline constexpr std::chrono::milliseconds kEndingLookKilling{10};

// An ending that starts `now`, kills from `grace` on and stops `limit` after that; children that
// cannot be judged yet are waited for up to `settle`.
ChildrenEnding children_ending(Monotonic::time_point now, std::chrono::milliseconds grace,
                               std::chrono::milliseconds limit,
                               std::chrono::milliseconds settle = std::chrono::milliseconds(0));

// What an ending does with a child.
enum class ChildFate : std::uint8_t {
  end,      // ended
  spare,    // left running: neither signalled nor waited for
  not_yet,  // cannot be judged yet: looked at again, until the ending's `judge_by`
};

struct JudgedChild {
  pid_t pid = 0;
  ChildFate fate = ChildFate::end;
};

enum class EndingOutcome : std::uint8_t {
  going,    // children run on: step again by `next_look`
  done,     // none is left
  gave_up,  // some were still there at `give_up_at` (they were sent SIGKILL once more)
};

struct ChildSignal {
  pid_t pid = 0;
  int signal = 0;
  bool operator==(const ChildSignal&) const = default;
};

struct EndingStep {
  std::vector<ChildSignal> signals;  // in the order to send them
  std::size_t running = 0;           // children being ended that are still there
  std::size_t unjudged = 0;          // children not judged yet
  bool begins = false;               // the first step of the ending that signals a child
  EndingOutcome outcome = EndingOutcome::going;
};

// Decides one step of `ending` for the children still there, as judged: the signals to send them
// and how the ending stands once they are sent. Keeps `warned` (children gone or spared are
// forgotten), `next_look` and `begun`.
EndingStep plan_ending_step(ChildrenEnding& ending, const std::vector<JudgedChild>& children,
                            Monotonic::time_point now);

// What stepping an ending touches: the children still there, the signalling of one, and the
// judging of one. By default this process's own (running_children, kill), every one ended.
struct ChildrenAccess {
  std::function<std::vector<pid_t>()> running;
  std::function<void(pid_t, int)> signal;
  std::function<ChildFate(pid_t)> fate;
};

// One step of `ending`: looks for the children still there and sends them what
// plan_ending_step decides.
EndingStep step_children_ending(ChildrenEnding& ending, Monotonic::time_point now,
                                const ChildrenAccess& access = {});

// Kills (SIGKILL) and reaps every child of this process that `access` does not spare, and the
// children they leave to it, until none is left or `limit` has passed: an ending without grace,
// waited for. Children that cannot be judged yet are waited for up to `settle`.
void end_all_children(std::chrono::milliseconds limit, const ChildrenAccess& access = {},
                      std::chrono::milliseconds settle = std::chrono::milliseconds(0));

}  // namespace ovix
