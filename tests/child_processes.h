// Process numbers for tests of the readers that judge them: a child that runs until the test
// ends, and the number of one that has exited and been reaped.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovix::test {

// A child that waits to be killed; the caller kills and reaps it.
inline pid_t start_sleeper() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// The number of a child that has exited and been reaped.
inline pid_t reaped_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A sleeper that lives as long as the object: a holder_pid that every reader takes for a running
// holder (the reader's own pid the listener never does).
class Sleeper {
 public:
  Sleeper() : pid_(start_sleeper()) {}
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  int pid() const { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace ovix::test
