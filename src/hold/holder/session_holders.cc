#include "hold/holder/session_holders.h"

#include <unistd.h>

#include <optional>

#include "base/child_processes.h"
#include "base/paths.h"
#include "base/proc_cmdline.h"
#include "base/proc_environ.h"
#include "base/proc_path.h"
#include "base/proc_exe.h"
#include "hold/holder/holder_flags.h"
#include "hold/holder/program_file.h"

namespace ovix {
namespace {

// Whether the words after a program's name are the holder form naming session `id`.
bool names_session(const ArgList& args, const std::string& id) { return held_session(args) == id; }

// Whether process `pid` holds session `id` and serves `sessions_dir`. Its environment, read only
// for a process whose words may be a holder's, tells the folder it serves and the files its
// words name; unreadable, neither can be known.
bool holds_session_in(pid_t pid, const std::vector<std::string>& argv, const std::string& id,
                      const std::string& sessions_dir) {
  std::optional<std::optional<std::string>> environ;
  const auto environment = [&]() -> const std::optional<std::string>& {
    if (!environ) environ = read_environ(pid);
    return *environ;
  };
  const std::string folder = proc_path(pid, "cwd");
  const auto names_this_program = [&](const std::string& word) {
    if (!environment()) return false;
    const std::optional<std::string> file = file_run_as(word, folder, environ_value(*environment(), "PATH"));
    return file && is_this_program(*file);
  };
  return holds_session(argv, id, [pid] { return runs_this_program(pid); }, names_this_program) &&
         environment() &&
         paths::sessions_dir_of_user(environ_value(*environment(), "MOX_SESSIONS_DIR"),
                                     environ_value(*environment(), "HOME")) == sessions_dir;
}

}  // namespace

bool holds_session(const std::vector<std::string>& argv, const std::string& id,
                   const std::function<bool()>& runs_this_program,
                   const std::function<bool(const std::string&)>& names_this_program) {
  if (argv.empty()) return false;
  if (names_session(ArgList(argv.begin() + 1, argv.end()), id) && runs_this_program()) return true;
  for (std::size_t k = 1; k + 1 < argv.size(); ++k) {
    if (names_session(ArgList(argv.begin() + static_cast<std::ptrdiff_t>(k) + 1, argv.end()), id) &&
        names_this_program(argv[k])) {
      return true;
    }
  }
  return false;
}

SessionHolders holders_of_session(const std::string& id, const std::string& sessions_dir) {
  const pid_t self = ::getpid();
  SessionHolders found;
  for (const pid_t pid : processes_of_user(::getuid())) {
    if (pid == self) continue;
    const std::vector<std::string> argv = read_cmdline(pid);
    // No arguments: a process in the middle of an exec, with its new program but not yet its
    // arguments, or one that has ended since it was listed (a `setsid` that forked the holder
    // after the list was read, say); a kernel thread has neither arguments nor a program file.
    if (argv.empty() && (executable_path(pid) || !process_runs(pid))) found.some_changing = true;
    if (holds_session_in(pid, argv, id, sessions_dir)) found.holders.push_back(pid);
  }
  return found;
}

}  // namespace ovix
