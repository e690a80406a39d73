// Holders of other sessions among the processes a lane's holder adopted. A turn of an agent may
// start sessions of its own (`ovix-hold new`, or the holder form under `setsid`); once whatever
// started them has ended, their holders come to the lane's holder, a child subreaper, beside
// everything else the turn left behind. Those sessions are meant to outlive the turn and the
// lane: when the lane ends what it adopted, it spares them and ends the rest (ChildFate).
//
// A child is such a holder when it runs in holder form (its first argument is the holder's, as
// the entry reads it) and either runs this program (the very file this holder runs, or the file
// now at the place this holder was started from: a newer build put there since), or, a holder
// of another copy of the program, its flags, as the holder reads them, name a session whose
// record in the sessions folder is live in this boot with the child as its `holder_pid`. Neither
// the arguments alone (any program can be started with any words: every `sh -c` looks like
// holder form) nor a record alone (a lost session's record may name a pid that has been given
// out again since) make a holder. What a holder runs beneath it is its own and never the lane's:
// the lane looks only at its own children.
//
// A child that is none of these but started only moments ago may be a holder on its way (a
// `setsid` or a shell that has not yet executed the program): it is not judged until it is
// `settle` old.
//
// The children judged are the holder's own and not yet reaped, so a pid cannot come to name
// another process between reading it and signalling it. Used from the holder's one thread.
//
// The same reading finds the holder of one session among this user's processes
// (holders_of_session): `end` waits for a holder that was started a moment before it and has
// not yet bound its socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_processes.h"

namespace ovix {

// The file a process runs, by device and inode.
struct ExecutableKey {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const ExecutableKey&) const = default;
};

// The program a process runs: the file, and the path it was started from.
struct ProgramFile {
  std::optional<ExecutableKey> key;
  std::optional<std::string> path;

  // The same file, or a file started from the same place.
  bool same_program(const ProgramFile& other) const;
};

// What can be read of a process: its program, its arguments (argv[0] first; empty when
// unreadable) and how long ago it started.
struct ProcessLook {
  ProgramFile program;
  std::vector<std::string> argv;
  std::optional<std::chrono::milliseconds> age;
};

// The program that process `pid` runs ("self" for this one), as far as it can be read.
ProgramFile program_of(const std::string& pid);

// What /proc tells of process `pid`.
ProcessLook look_at_process(pid_t pid);

// Whether the record of session `id` is live and names the child as its holder.
using RecordedHolder = std::function<bool(const std::string& id)>;

// The fate of a child from what was read of it: spared when it is a holder (above), not yet
// judged while it is a younger non-holder than `settle`, else ended. `recorded` is asked only of
// a child in holder form that runs another program than `own`, with the session id its flags
// name.
ChildFate adopted_child_fate(const ProcessLook& look, const ProgramFile& own,
                             const RecordedHolder& recorded, std::chrono::milliseconds settle);

// Whether the record of a session in `sessions_dir` is live in boot `boot` with `pid` as its
// holder.
RecordedHolder recorded_holder(const std::string& sessions_dir, const std::string& boot,
                               pid_t pid);

// Whether the process seen in `look` runs this program (`own`) as the holder of session `id`:
// in holder form, with flags that, read as the holder reads them, name that session. A wrapper
// on its way to the holder (`setsid`, `nohup`, `env`, before it has executed the program) counts
// too: one of its later arguments names this program's file (`names_own`), and the words after
// that one are the holder form.
bool holds_session(const ProcessLook& look, const ProgramFile& own, const std::string& id,
                   const std::function<bool(const std::string&)>& names_own);

// The file that a process whose folder is `folder` and whose PATH is `search_path` would run
// for the word `word`: a path (any word with a "/") from that folder, else the first regular
// file of that name in the PATH's folders; nothing when there is none.
std::optional<ExecutableKey> file_run_as(const std::string& word, const std::string& folder,
                                         const std::optional<std::string>& search_path);

// The value of variable `name` in the text of a /proc/<pid>/environ ("NAME=value" entries, each
// ended by a NUL); nothing when it is not there.
std::optional<std::string> environ_value(std::string_view environ, std::string_view name);

// What a look for the holders of a session found.
struct SessionHolders {
  // This user's processes, other than this one, that run this program as the holder of the
  // session (holds_session), wrappers on their way to it included, in the sessions folder asked
  // for, as their environment names it. One whose environment cannot be read is left out: the
  // folder it serves is not known.
  std::vector<pid_t> holders;
  // Whether one of this user's processes changed while it was looked at, so that it could not be
  // told for a holder or not: it was in the middle of an exec, its new program's arguments not
  // yet in place, or it ended after it was listed (and may have started another before).
  bool some_changing = false;
};

// The processes of this user that hold session `id` in `sessions_dir`. A holder started a
// moment ago is one before it has bound its socket.
SessionHolders holders_of_session(const std::string& id, const std::string& sessions_dir);

// The judge of a lane holder's adopted children: this process's program as it is now, and
// the records of `sessions_dir`, judged against boot `boot`, read when a child needs them.
std::function<ChildFate(pid_t)> adopted_holders_judge(std::string sessions_dir, std::string boot,
                                                      std::chrono::milliseconds settle);

}  // namespace ovix
