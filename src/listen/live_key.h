// The key of one live session (an attach or a follow) in the listener's live table: a fresh
// random UUID in its text form (version 4), so that one viewer may hold several sessions at once
// and an ended session's key is never taken by a new one. Any thread.
#pragma once

#include <string>

namespace mox {

std::string freshLiveKey();

}  // namespace mox
