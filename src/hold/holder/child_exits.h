// Children that end, as the kernel tells of them. The holder blocks SIGCHLD and reads it from a
// signalfd that the loop polls with everything else, so it learns of an ended child when it
// ends, and asks nothing of the kernel in the cycles between.
//
// Every ended child is reaped in one place, reap_children: the session's own child (a
// terminal's program, a lane's tool) has its status handed to the session, and any other child
// (one the holder adopted, say) is reaped and let go. A terminal kill's grace holds the reaping
// back, since the program must not be reaped before its process group got SIGKILL.
//
// Used from the holder's one thread.
#pragma once

namespace ovix {

struct HolderState;

// Blocks SIGCHLD for the holder and opens the signalfd that reports it (non-blocking,
// close-on-exec); -1 when that fails, and the loop then reaps at every cycle instead. The
// session's programs start with an empty signal mask, so the block stays the holder's own.
int open_child_exits();

// Reads what the signalfd holds, so it is quiet until the next child ends.
void take_child_exits(int fd);

// Reaps every child that has ended, without waiting.
void reap_children(HolderState& state);

}  // namespace ovix
