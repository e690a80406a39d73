#include "hold/holder/child_exits.h"

#include <cerrno>
#include <csignal>

#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hold/holder/holder_state.h"
#include "hold/holder/session.h"

namespace ovix {

int open_child_exits() {
  // Ignored (as a starter may leave it), SIGCHLD would have the kernel reap every child itself,
  // and no end would ever be seen.
  ::signal(SIGCHLD, SIG_DFL);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  if (::sigprocmask(SIG_BLOCK, &child, nullptr) != 0) return -1;
  return ::signalfd(-1, &child, SFD_NONBLOCK | SFD_CLOEXEC);
}

void take_child_exits(int fd) {
  // Several ended children may come as one signal: the reaping looks for all of them.
  signalfd_siginfo info[8];
  while (::read(fd, info, sizeof info) > 0) {
  }
}

void reap_children(HolderState& state) {
  if (session_holds_reaping(state)) return;
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == EINTR) continue;
    if (pid <= 0) return;
    session_child_ended(state, pid, status);
    if (state.finished) return;
  }
}

}  // namespace ovix
