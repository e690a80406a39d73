/*
 * Starts an action through env and folds the ways it can end into one Ran value. The short
 * runProcess() fills in the defaults and calls the long one, which builds a request with a rebuilt
 * environment, hands it to mox::run and then maps the result to a code, text and whole seconds.
 */
#include "core/approvals/action_process.h"

#include <cmath>

#include "base/saturating.h"
#include "base/utf8.h"
#include "core/common/user_folders.h"

namespace mox::ActCommand {

std::string actionSearchPath(std::string_view home) {
  return "/usr/local/bin:/usr/bin:/bin:" + std::string(home) +
         "/.local/bin:/opt/homebrew/bin:/opt/homebrew/opt/rustup/bin";
}

Environment actionEnvironment(Environment inherited, std::string_view home) {
  for (const char* name : {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"}) inherited.erase(name);
  // Assigned, not appended to, so nothing of an inherited PATH survives.
  inherited["PATH"] = actionSearchPath(home);
  return inherited;
}

Ran runProcess(const std::vector<std::string>& argv, const std::string& folder) {
  return runProcess(argv, folder, ActionOptions{home_folder(), std::nullopt, kActionTimeout});
}

Ran runProcess(const std::vector<std::string>& argv, const std::string& folder,
               const ActionOptions& options) {
  RunRequest request;
  request.command.argv = {"/usr/bin/env"};
  request.command.argv.insert(request.command.argv.end(), argv.begin(), argv.end());
  request.command.cwd = folder;
  request.command.env =
      actionEnvironment(options.env ? *options.env : current_environment(), options.home);
  request.stdin_mode = Input::inherit;
  request.stdout_mode = Output::capture;
  request.stderr_mode = ErrorOutput::merge;
  request.timeout = options.timeout;
  const RunResult run = mox::run(request);

  Ran ran;
  if (!run.started) {
    // env itself exits with 127 when it cannot find the program, so a missing program comes
    // through exit_code below with the same number; here nothing was started and seconds stays 0.
    ran.code = 127;
    ran.output = "couldn't start " + (argv.empty() ? std::string() : argv.front()) + ": " +
                 run.start_error;
    return ran;
  }
  if (run.exit.exit_code) {
    ran.code = *run.exit.exit_code;
  } else if (run.exit.signal) {
    ran.code = *run.exit.signal;  // a death by signal reports the signal's own number
  } else {
    ran.code = -1;  // the status was lost: never success
  }
  ran.output = ovix::utf8::lossy(run.out);
  ran.seconds = ovix::saturating_int(std::floor(run.seconds));
  return ran;
}

}  // namespace mox::ActCommand
