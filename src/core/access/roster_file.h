// Reading the roster file `~/.config/mox/people.toml` for a decision about access. The roster
// says who may reach this machine's sessions, so it counts only when nobody but this user can
// have written it: a regular file (a link is never followed, a device or fifo never read), owned
// by this user, with no group or other write bit, no larger than maxRosterBytes, in a folder
// that is itself a real folder of this user's that nobody else may write to. The file is opened
// without blocking, and the checks are made on the open folder and file themselves, so nothing
// can be swapped in between the check and the read.
//
// A roster that fails a check is ignored (the caller then admits only the owner) and the reason
// says which check, naming the path. A missing folder or file is no roster and no reason.
//
// Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mox::Access {

inline constexpr std::size_t maxRosterBytes = std::size_t{1} << 20;

struct RosterText {
  std::string text;     // the file's bytes; empty when there is no roster or it was ignored
  std::string ignored;  // why the file was not used; empty when it was or when there is none
  bool operator==(const RosterText&) const = default;
};

RosterText readRoster(const std::string& path);

// Why a file or folder with the status `st`, seen at `path`, may not be trusted by the user
// `uid`: "<path> is not a regular file", "<path> belongs to another user", "<path> may be
// written by group or others", "<path> is larger than 1 MiB" (files) or "<path> is not a private
// folder of yours" (folders); nothing when it may.
std::optional<std::string> untrustedFile(const struct stat& st, uid_t uid, std::string_view path);
std::optional<std::string> untrustedFolder(const struct stat& st, uid_t uid,
                                           std::string_view path);

}  // namespace mox::Access
