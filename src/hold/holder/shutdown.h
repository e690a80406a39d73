// The holder's end. A kill ends it (from a viewer with the right, at once or after a terminal's
// grace), and so does the removal of the socket file once the session's program has ended; each
// of them, in the loop or in the session's own side of it, ends it here, and the loop then
// returns.
#pragma once

#include "hold/holder/holder_state.h"

namespace ovix {

// Closes the viewers and the socket, removes the socket file, the record and the session's own
// files (a terminal's marks folder), and marks the state finished: the loop returns, and the
// holder ends with status 0. The session log and the event log stay.
void holder_shutdown(HolderState& state);

}  // namespace ovix
