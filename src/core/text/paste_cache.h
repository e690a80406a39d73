// The files that paste documents are kept in. They live in a private folder under the user's
// cache folder, "~/Library/Caches/Mox/pastes" (mode 0700, checked before use), because a paste
// may hold anything the user copied. Each is a new file (created exclusively, mode 0600, never
// through a link) whose name begins with "mox-paste-", and old ones are pruned.
//
// Pruning looks at the folder's own entries only (no recursion), and removes only regular files
// and links (a link itself, never what it points to) whose names carry the prefix and whose
// modification time lies more than `keep` seconds before `now`; a folder, whatever its name and
// age, is left alone.
//
// Any thread; two writers in one folder never take the same name (the exclusive create decides).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/text/paste_document.h"

namespace mox::PasteCache {

// Seconds a paste file may age before prune removes it: seven days.
inline constexpr double keep = 604800;

// Every paste file's name begins with it; prune touches no other name.
inline constexpr std::string_view prefix = "mox-paste-";

// The folder paste files go to: "<home>/Library/Caches/Mox/pastes".
std::string folder(std::string_view home);

// Writes the document's text to a new file in `dir` (made private first, every missing level
// 0700) named "mox-paste-<slug>-<seconds of now>.<ext>", with "-2", "-3", ... before the
// extension while a name is taken. A slug that could not stand in a file name counts as
// "paste", and a long one is cut (a name stays within the system's limit). The path written,
// or an Error saying why nothing was written (a file cut short is removed again).
ovix::Result<std::string> write(std::string_view dir, const PasteDocument& doc, double now);

// Removes the paste files of `dir` older than `keep` seconds at `now` and returns how many it
// removed. An unlistable folder (or a link in place of the folder) gives 0; an entry that cannot
// be read or removed is left and not counted.
std::int64_t prune(std::string_view dir, double keep, double now);

}  // namespace mox::PasteCache
