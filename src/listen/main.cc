// mox-listen: the per-user listener daemon (see listen/daemon.h). The one place the process ends.
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "listen/daemon.h"
#include "listen/listen_usage.h"

int main(int argc, char** argv) {
  // An argument is an answer in itself: the daemon starts only without any.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  if (const auto answer = mox::ListenUsage::answer(arguments)) {
    ovix::files::write_all(STDOUT_FILENO, answer->out);
    ovix::files::write_all(STDERR_FILENO, answer->err);
    return answer->status;
  }
  const int status = mox::Daemon::run(argc, argv);
  // The daemon's other threads (the control socket's, the log's, the tailscale runs') may still
  // be at work: the process ends here at once, without running static destructors under them.
  // run() has already written the log out and removed what it leaves behind.
  ::_exit(status);
}
