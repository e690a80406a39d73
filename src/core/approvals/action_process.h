// The action runner: the live `run` effect of `mox act`. It runs an allow-listed argument vector
// once in its project's folder and reports its exit status, its output and how long it took.
//
// The program is found through "/usr/bin/env", which is given the argument vector as it stands,
// so the first element is looked up on the search path. That path is fixed, never inherited:
//   /usr/local/bin:/usr/bin:/bin:<home>/.local/bin:/opt/homebrew/bin:/opt/homebrew/opt/rustup/bin
// and the loader variables LD_PRELOAD, LD_LIBRARY_PATH and LD_AUDIT are removed, so nothing the
// calling environment carries can put other code in the action's place. The rest of the
// environment is inherited. Standard output and standard error share one pipe (interleaved as
// written); standard input is inherited.
//
// The run goes through the one process runner: its own process group, output drained and
// capped, a deadline after which the whole group is ended, and always reaped.
//
// Blocks its caller until the action has ended; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/runner.h"

namespace mox::ActCommand {

// The outcome of running one action.
struct Ran {
  // The exit status; the signal's own number when a signal ended it (15 for the deadline's
  // SIGTERM, 9 for its SIGKILL), never 0; 127 when it could not be started.
  std::int32_t code = 0;
  std::string output;        // standard output and standard error together, UTF-8 (bad bytes
                             // replaced)
  std::int64_t seconds = 0;  // whole seconds the run took, truncated
  bool operator==(const Ran&) const = default;
};

// How long an action may run before its process group is ended.
inline constexpr double kActionTimeout = 3600;

struct ActionOptions {
  std::string home;                // for the search path's <home>/.local/bin
  std::optional<Environment> env;  // the environment to start from; this process's when absent
  double timeout = kActionTimeout;  // seconds
};

// The fixed search path of actions for a home folder.
std::string actionSearchPath(std::string_view home);

// `inherited` with PATH replaced by the fixed search path and the loader variables removed.
Environment actionEnvironment(Environment inherited, std::string_view home);

// Runs `argv` (the program first) in `folder` with this user's home folder and this process's
// environment.
Ran runProcess(const std::vector<std::string>& argv, const std::string& folder);
Ran runProcess(const std::vector<std::string>& argv, const std::string& folder,
               const ActionOptions& options);

}  // namespace mox::ActCommand
