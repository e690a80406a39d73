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
#include <optional>
#include <string_view>
#include <vector>

namespace ovix {

// The fields of /proc/<pid>/stat that tell a process's place: its state letter ("R", "S", "Z",
// ...), its parent and its process group (0 when the text lacks them).
struct ProcStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
};

// Reads the text of a /proc/<pid>/stat; nothing when it names no state. The name in parentheses
// may hold anything, ")" and blanks included: the fields are read after its last ")".
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The /proc/<pid>/stat of a process; nothing when it cannot be read (the process is gone).
std::optional<ProcStat> read_proc_stat(pid_t pid);

// The processes whose parent is `parent`, ended ones not yet reaped included.
std::vector<pid_t> children_of(pid_t parent);

// Whether a process other than `leader` that has not ended is in process group `group`.
bool group_has_others(pid_t group, pid_t leader);

// Makes this process the reaper of its orphaned descendants. False when the system refuses.
bool become_child_subreaper();

// Kills (SIGKILL) and reaps every child of this process, and the children they leave to it,
// until none is left or `limit` has passed.
void end_all_children(std::chrono::milliseconds limit);

}  // namespace ovix
