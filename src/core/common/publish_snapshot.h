// Publishing a snapshot file that other processes and machines read while it is being replaced
// (the sign-in and usage snapshots). The bytes go to "<path>.tmp" first and are renamed over
// <path>, so a reader sees the old file or the new one, never a part of either.
//
// The temporary name is fixed, so whatever is already there is removed first, without following
// it if it is a link; the new file is then created exclusively (a name that appears in between
// fails the publish instead of being written through) with exactly `mode` (the process's umask
// does not narrow it), written, flushed to disk and renamed into place. Any failure removes the
// temporary file and leaves <path> as it was.
//
// Callable from any thread; two publishers of the same path at once may fail one another, never
// mix their bytes.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

namespace mox {

// True when `bytes` now stand at `path` with `mode`; false (errno says why) otherwise.
bool publish_snapshot(const std::string& path, std::string_view bytes, mode_t mode = 0600);

}  // namespace mox
