// A run of the daemon's end-to-end tests leaves no process behind: the test program is a child
// subreaper, so whatever a daemon, a holder or a test started and did not end comes back to it
// as an orphan (a `tailscale whois` that the daemon left hanging, say). After the last test of
// the program (ctest runs one a program), its children must be gone within a generous deadline;
// any still there fail the run, named with their command lines, and are killed.
#pragma once

namespace mox::e2e {

// Registers the check with GoogleTest; called by the test program's main before it runs the
// tests.
void checkNothingLeftBehind();

}  // namespace mox::e2e
