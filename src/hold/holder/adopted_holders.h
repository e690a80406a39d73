// Holders of other sessions among the processes a lane's holder adopted. A turn of an agent may
// start sessions of its own (`ovix-hold new`, or the holder form under `setsid`); once whatever
// started them has ended, their holders come to the lane's holder, a child subreaper, beside
// everything else the turn left behind. Those sessions are meant to outlive the turn and the
// lane: when the lane ends what it adopted, it spares them and ends the rest (ChildFate).
//
// A child is such a holder when it runs in holder form (its first argument is the holder's, as
// the entry reads it) and either runs this program (program_file.h: any copy of it, wherever it
// lies, even one still waiting for its first viewer and so without a record), or its flags, as
// the holder reads them, name a session whose record in the sessions folder is live in this
// boot with the child as its `holder_pid` (a build from before the program carried its mark).
// Neither the arguments alone (any program can be started with any words: every `sh -c` looks
// like holder form) nor a record alone (a lost session's record may name a pid that has been
// given out again since) make a holder. What a holder runs beneath it is its own and never the
// lane's: the lane looks only at its own children.
//
// A child that is none of these but started only moments ago may be a holder on its way (a
// `setsid` or a shell that has not yet executed the program): it is not judged until it is
// `settle` old.
//
// The children judged are the holder's own and not yet reaped, so a pid cannot come to name
// another process between reading it and signalling it. Used from the holder's one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/child_processes.h"

namespace ovix {

// What the judge reads of a child: its arguments (argv[0] first; empty when unreadable), how
// long ago it started, and, asked only of a child in holder form, whether it runs this program.
struct AdoptedChild {
  std::vector<std::string> argv;
  std::optional<std::chrono::milliseconds> age;
  std::function<bool()> runs_this_program;
};

// Whether the record of session `id` is live and names the child as its holder.
using RecordedHolder = std::function<bool(const std::string& id)>;

// The fate of a child from what was read of it: spared when it is a holder (above), not yet
// judged while it is a younger non-holder than `settle`, else ended. `recorded` is asked only of
// a child in holder form that does not run this program, with the session id its flags name.
ChildFate adopted_child_fate(const AdoptedChild& child, const RecordedHolder& recorded,
                             std::chrono::milliseconds settle);

// Whether the record of a session in `sessions_dir` is live in boot `boot` with `pid` as its
// holder.
RecordedHolder recorded_holder(const std::string& sessions_dir, const std::string& boot,
                               pid_t pid);

// The judge of a lane holder's adopted children: each child as /proc shows it, and the records
// of `sessions_dir`, judged against boot `boot`, read when a child needs them.
std::function<ChildFate(pid_t)> adopted_holders_judge(std::string sessions_dir, std::string boot,
                                                      std::chrono::milliseconds settle);

}  // namespace ovix
