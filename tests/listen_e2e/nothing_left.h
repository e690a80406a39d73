// A run of the daemon's end-to-end tests leaves no process behind: the test program is a child
// subreaper, so whatever a daemon, a holder or a test started and did not end comes back to it
// as an orphan (a `tailscale whois` that the daemon left hanging, say). After the last test of
// the program (ctest runs one a program), its children must be gone within a generous deadline;
// any still there fail the run, named with their command lines, and are killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mox::e2e {

struct Running {
  pid_t pid = -1;
  std::string commandLine;  // its arguments joined by spaces
};

// The live (not zombie) children of `parent`. Of this process's own, those that ended are reaped
// first.
std::vector<Running> liveChildrenOf(pid_t parent);

// Registers the check with GoogleTest; called by the test program's main before it runs the
// tests.
void checkNothingLeftBehind();

}  // namespace mox::e2e
