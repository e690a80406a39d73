// What the end-to-end tests need to run the real programs: run one to its end with arguments,
// environment and standard input, collecting what it prints; start one in the background and
// wait for conditions with deadlines (never a fixed sleep); a sandbox folder with a short path
// (Unix socket paths are limited) that serves as HOME and holds the sessions folder; and the
// reaping of everything a test started, grandchildren included: the test process becomes a
// child subreaper, so a holder that detaches from its starter is still reaped here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace ovix::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the deadlines catch hangs, they never measure speed.
inline constexpr std::chrono::milliseconds kDeadline = 30s;

// The built ovix-hold.
std::string hold_program();

// Makes this process the reaper of orphaned descendants. Idempotent; every harness entry point
// calls it.
void become_subreaper();

// An environment for a child: starts as a copy of this process's own.
class Env {
 public:
  Env();
  Env& set(const std::string& name, const std::string& value);
  Env& unset(const std::string& name);
  std::optional<std::string> get(const std::string& name) const;
  std::vector<std::string> entries() const;  // "NAME=value"

 private:
  std::map<std::string, std::string> vars_;
};

// A fresh folder under /tmp with a short name, removed with everything in it at the end.
// `home` is the folder itself (HOME); `sessions` is "<home>/s" (MOX_SESSIONS_DIR), not created,
// so the program under test makes it. `env` has both set.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

 private:
  TempDir dir_;

 public:
  std::string home = dir_.path();
  std::string sessions;
  Env env;

  std::string path(const std::string& name) const { return home + "/" + name; }
};

struct RunOptions {
  std::vector<std::string> args;  // after the program's name
  Env env;
  std::optional<std::string> stdin_text;  // none: /dev/null
  // Standard output is a pipe whose read end is closed before the program starts.
  bool stdout_reader_gone = false;
  std::optional<std::string> cwd;
  std::chrono::milliseconds deadline = kDeadline;
};

struct RunResult {
  std::string out;
  std::string err;
  std::optional<int> exit_code;  // when the program exited
  std::optional<int> signal;     // when a signal ended it
  bool timed_out = false;        // the deadline passed; the program was killed

  // "exit 3", "signal 13", "timed out": for failure messages.
  std::string describe() const;
};

// Runs `program` to its end. The child starts with default signal dispositions and an empty
// signal mask, whatever the test process has.
RunResult run(const std::string& program, const RunOptions& options);
inline RunResult run_hold(const RunOptions& options) { return run(hold_program(), options); }
// Runs ovix-hold with `args` in the sandbox's environment, standard input empty.
RunResult run_hold(const Sandbox& sandbox, std::vector<std::string> args);

// A program running in the background. Its standard output and error go to the files named
// (the null device when empty). The destructor kills and reaps it if it still runs.
class Process {
 public:
  struct Options {
    std::vector<std::string> args;
    Env env;
    std::string stdout_path;
    std::string stderr_path;
    std::optional<std::string> cwd;
  };

  static Process start(const std::string& program, const Options& options);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();

  pid_t pid() const { return pid_; }
  // The raw wait status once it has ended, or nothing when the deadline passed first.
  std::optional<int> wait(std::chrono::milliseconds deadline = kDeadline);
  void kill_and_reap();

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits until `condition` holds, looking again every few milliseconds; false when the deadline
// passed first.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = kDeadline);
bool wait_for_file(const std::string& path, std::chrono::milliseconds deadline = kDeadline);

// Ends a process this test started, directly or not (a detached holder): SIGKILL, then reaps it
// when it is (or has become) a child of this process, else waits until it is gone.
void kill_and_reap(pid_t pid, std::chrono::milliseconds deadline = kDeadline);

// Reaps every descendant that has ended, keeping their statuses for wait_status.
void reap_exited();

// The raw wait status of a child (or adopted orphan) once it has ended; nothing when the
// deadline passed first or it is not our child.
std::optional<int> wait_status(pid_t pid, std::chrono::milliseconds deadline = kDeadline);

// A process that still runs, and what it runs (its command line, words joined by blanks; its
// name in brackets when the command line cannot be read).
struct RunningProcess {
  pid_t pid = 0;
  std::string command;
};

// The processes whose parent is `parent` and that have not ended. Of this process's own children,
// those that have ended are reaped first.
std::vector<RunningProcess> running_children_of(pid_t parent);

// Every process below this one that has not ended: this process's children (orphans it adopted
// included) and theirs, parents before children.
std::vector<RunningProcess> running_descendants();

// What still runs below this process once `grace` has passed (or as soon as nothing does): each
// such process is then killed and reaped, and returned. Nothing, at once, when nothing runs.
std::vector<RunningProcess> end_leftovers(std::chrono::milliseconds grace);

// Whole file as text; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

}  // namespace ovix::test
