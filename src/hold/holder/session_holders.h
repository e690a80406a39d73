// The holder of one session among this user's processes, found by what the processes run: `end`
// waits for a holder that was started a moment before it and has not yet bound its socket.
//
// A process holds the session when it runs this program (program_file.h: any copy of it) in
// holder form with flags that, read as the holder reads them, name that session; or when it is a
// wrapper on its way to such a holder (`setsid`, `nohup`, `env`, before it has executed the
// program): one of its later arguments names this program's file, as that process would run it,
// and the words after that one are the holder form.
//
// Used from one thread at a time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ovix {

// Whether a process started with `argv` (argv[0] first) holds session `id` (above).
// `runs_this_program` tells whether the process runs this program, `names_this_program` whether
// a word, as the process would run it, names a file of this program; each is asked only once the
// words after it name the session.
bool holds_session(const std::vector<std::string>& argv, const std::string& id,
                   const std::function<bool()>& runs_this_program,
                   const std::function<bool(const std::string&)>& names_this_program);

// What a look for the holders of a session found.
struct SessionHolders {
  // This user's processes, other than this one, that hold the session (holds_session), in the
  // sessions folder asked for, as their environment names it. One whose environment cannot be
  // read is left out: the folder it serves is not known.
  std::vector<pid_t> holders;
  // Whether one of this user's processes changed while it was looked at, so that it could not be
  // told for a holder or not: it was in the middle of an exec, its new program's arguments not
  // yet in place, or it ended after it was listed (and may have started another before).
  bool some_changing = false;
};

// The processes of this user that hold session `id` in `sessions_dir`. A holder started a
// moment ago is one before it has bound its socket.
SessionHolders holders_of_session(const std::string& id, const std::string& sessions_dir);

}  // namespace ovix
