// The digest that identifies the content of an executable file, reported by the control op
// `status` so a running daemon can be told apart from a rebuilt one. There is no code signature
// on this platform, so the digest is the file's SHA-256 in lower-case hexadecimal (64 digits).
//
// Any thread; reads the file in pieces, so its size does not matter.
#pragma once

#include <optional>
#include <string>

namespace mox::RemoteViewer {

// The digest of the file at `path` (links followed: the daemon passes /proc/self/exe), or
// nothing when it cannot be read.
std::optional<std::string> digest(const std::string& path);

}  // namespace mox::RemoteViewer
