// A document the library keeps in a file of its own (the session ledger, the auto-resume record,
// the idea hand-off sidecar): saving it never destroys a file that is there but does not decode,
// and several processes may read, change and save it at once.
//
// Such a file may be cut short by a crash, written by a later version, or edited by hand; its
// reader takes it as empty, and the next save would replace it with a document that has lost
// everything the file held. So a save first looks at the file in place: when the caller's
// decoder refuses it, the file is moved aside to "<path>.bad-<epoch seconds>" (a later second
// when that name is taken: a bad file never replaces another), where it stays for a person to
// look at. Then the new document replaces the path through the one writer of whole files
// (base/whole_file.h), so a reader or a crash mid-save sees the old document or the new one,
// never a mix.
//
// Every look-and-save holds an exclusive lock on "<path>.lock" beside the document, so no save
// ever looks at a document another one is in the middle of writing, and a document that decodes
// is never moved aside. A caller that changes what it read takes the lock itself before its read
// (lock()) and saves under it, so two processes that change one document at once do not lose
// each other's changes.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_lock.h"
#include "base/result.h"

namespace mox::DocumentFile {

struct Saved {
  bool ok = false;
  std::string error;                     // when not ok
  std::optional<std::string> setAside;   // where an undecodable file was moved
};

// Whether the bytes of the file in place read as the caller's document.
using Decodes = std::function<bool(std::string_view)>;

// The document's lock on "<path>.lock", held while the value lives (base/file_lock.h): waits for
// it up to ten seconds, and refuses a lock file that is not this user's. The Error says
// "cannot lock <path>: <reason>".
using Lock = ovix::files::FileLock;
ovix::Result<Lock> lock(const std::string& path);

// Writes `bytes` to `path` (a new file made with `mode`), first moving aside a file there that
// cannot be read or that `decodes` refuses; `now` (seconds since the epoch) names the moved file.
// Nothing is written when that file cannot be moved, when a folder stands at `path`, or when the
// lock cannot be taken. Takes the document's lock for the look and the write.
Saved save(const std::string& path, std::string_view bytes, mode_t mode, const Decodes& decodes,
           double now);

// The same for a caller that holds the document's lock already, since its read.
Saved save(const Lock& held, const std::string& path, std::string_view bytes, mode_t mode,
           const Decodes& decodes, double now);

// Moves `path` to "<path>.bad-<seconds of now>", or a later second when that name is taken,
// without replacing anything. The name it took, or nothing (errno says why).
std::optional<std::string> moveAside(const std::string& path, double now);

}  // namespace mox::DocumentFile
