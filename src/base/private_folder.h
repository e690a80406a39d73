// Our own folders (the sessions folder, the daemon's state, log and audit folder, caches and the
// user's configuration) are private: a real folder, not a link, owned by this user, that neither
// group nor others may write to. Another user who could write in one could plant a socket that
// reads what is typed into `attach`, a link that aims our writes at someone else's files, or a
// line in a log we trust. This is the one statement of that rule; every program checks its
// folders through it.
//
// Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace ovix {

// The rule, on a folder's status as lstat gives it (or fstat of a folder opened with O_NOFOLLOW),
// so that a link is never taken for a folder: a folder, owned by `owner`, with no group or other
// write bit.
bool is_private_folder(const struct stat& st, uid_t owner);

// Ok when `path`, seen through lstat, keeps the rule for this process's user. Otherwise the Error
// "<what> <path>: not a private folder of yours" (`what` names the folder for the user: "sessions
// folder"). A missing folder is refused too unless `missing_ok`: a reader finds nothing there, a
// writer makes it first.
Result<void> check_private_folder(std::string_view what, const std::string& path,
                                  bool missing_ok = false);

// Makes `path` and every missing folder above it (mode 0700), then checks `path` itself by the
// rule. False when it could not be made or fails the check; the caller then writes nothing there.
bool ensure_private_folder(std::string_view path);

// A private folder that writers keep for lines that must not be lost (the log and audit folder):
// made like ensure_private_folder; one of this user's that group or others may write to is
// tightened to 0700 instead of refused, so the writers go on writing in it.
enum class KeptFolder {
  ready,      // a real folder of this user's, nobody else may write to it
  tightened,  // it was writable by group or others; now it is 0700
  unusable,   // missing and cannot be made, a link, not a folder, or another user's
};
KeptFolder keep_private_folder(std::string_view path);

}  // namespace ovix
