// mox-listen: the per-user listener daemon (see listen/daemon.h).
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
  return mox::Daemon::run(argc, argv);
}
