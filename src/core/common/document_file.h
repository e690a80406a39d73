// A document the library keeps in a file of its own (the session ledger, the idea hand-off
// sidecar): saving it never destroys a file that is there but does not decode.
//
// Such a file may be cut short by a crash, written by a later version, or edited by hand; its
// reader takes it as empty, and the next save would replace it with a document that has lost
// everything the file held. So a save first looks at the file in place: when the caller's
// decoder refuses it, the file is moved aside to "<path>.bad-<epoch seconds>" (a later second
// when that name is taken: a bad file never replaces another), where it stays for a person to
// look at. Then the new document replaces the path atomically (a temporary file "<path>.tmp"
// beside it, then a rename), so a reader or a crash mid-save sees the old document or the new
// one, never a mix.
//
// Any thread, but two savers of one file must serialise their calls (they share the temporary
// file).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mox::DocumentFile {

struct Saved {
  bool ok = false;
  std::string error;                     // when not ok
  std::optional<std::string> setAside;   // where an undecodable file was moved
};

// Whether the bytes of the file in place read as the caller's document.
using Decodes = std::function<bool(std::string_view)>;

// Writes `bytes` to `path` (a new file made with `mode`), first moving aside a file there that
// cannot be read or that `decodes` refuses; `now` (seconds since the epoch) names the moved file.
// Nothing is written when that file cannot be moved, or when a folder stands at `path`.
Saved save(const std::string& path, std::string_view bytes, mode_t mode, const Decodes& decodes,
           double now);

// Moves `path` to "<path>.bad-<seconds of now>", or a later second when that name is taken,
// without replacing anything. The name it took, or nothing (errno says why).
std::optional<std::string> moveAside(const std::string& path, double now);

}  // namespace mox::DocumentFile
