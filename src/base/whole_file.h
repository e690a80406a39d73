// The one writer of files that are replaced whole: session records, the library's documents,
// snapshots, scripts, gate answers, new files of a project. A reader in any process sees the old
// file or the new one, never an empty, partial or mixed one, however many processes write the
// same path at once.
//
// How: the bytes go to a temporary file beside the target whose name no other writer holds
// ("<name>.<16 hex digits>.tmp"), created exclusively and never through a symbolic link, so a
// leftover or a planted link at some name is never written through and never lends its mode. The
// writer holds an exclusive flock on the temporary from its creation to its rename. The mode is
// set outright, the data synced to disk, and the temporary renamed over the target in one step.
// Any failure removes the temporary and leaves the target as it was.
//
// A writer that died between its create and its rename leaves its temporary behind. A later
// write of the same target removes such temporaries once they are older than a minute and no one
// holds them locked: a live writer's may be old (a slow disk, a stopped process) but is locked.
// A process looks for them at most once a minute per target. Only names of that form are taken
// for temporaries, since in a project's folder the user's files sit beside ours; "<name>.tmp",
// the fixed name earlier versions used, is taken for one only beside files of our own folders,
// never beside a file of the user's project (umask_applies or in_project).
//
// Any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ovix::files {

struct WholeFile {
  mode_t mode = 0600;
  // For a file of the user's own project rather than one of ours: the mode a new file gets,
  // `mode` less the process's umask, instead of exactly `mode`.
  bool umask_applies = false;
  // For a file of the user's project that keeps exactly `mode` (one of theirs rewritten with the
  // mode it had): beside it, "<name>.tmp" may be the user's. Every write with umask_applies is one
  // of the user's project too.
  bool in_project = false;
  // Never replace: when something already stands at the target, nothing is written and the write
  // fails with EEXIST. For new files under names of their own.
  bool keep_existing = false;
  // Where the temporaries' names come from: 16 lower-case hexadecimal digits a call, random when
  // empty. A test passes its own to meet names already taken.
  std::function<std::string()> suffix = nullptr;
};

// Writes `bytes` as the whole content of `path`. True when they stand there; false (errno says
// why) otherwise, the target then as it was.
bool write_whole(const std::string& path, std::string_view bytes, const WholeFile& how = {});

// The same for `name` in the folder open as `dir_fd`, for a caller that holds its folder open so
// that a folder swapped in meanwhile cannot take the write elsewhere.
bool write_whole_at(int dir_fd, const std::string& name, std::string_view bytes,
                    const WholeFile& how = {});

// Makes `path` a hard link to the file `existing` names (not following a link at `existing`),
// replacing whatever stands at `path` in one step, through a temporary link beside it as above.
// False (errno says why) otherwise, `path` then as it was.
bool link_whole(const std::string& existing, const std::string& path);

// Removes the temporaries of `path` that dead writers left (older than a minute, not locked), the
// fixed "<name>.tmp" among them, now: for a cleaner of a session whose writer is gone, in a
// folder of our own.
void remove_stale_temporaries(const std::string& path);

// Moves `from` to `to` unless something stands at `to` (false with EEXIST then), on file systems
// with and without an exclusive rename.
bool move_without_replacing(const std::string& from, const std::string& to);

}  // namespace ovix::files
