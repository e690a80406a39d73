// Small file reads, appends and folders. A file that is replaced whole goes through the one
// writer of whole_file.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/clock.h"
#include "base/result.h"

namespace ovix::files {

// The whole content of a file; nothing when it cannot be opened or read.
std::optional<std::string> read_all(const std::string& path);

// What the symbolic link at `path` names (for /proc/<pid>/exe: the file the process runs); nothing
// when it is no link or cannot be read.
std::optional<std::string> link_target(const std::string& path);

// The regular file at `path` opened for reading, its status in `st`; -1 for anything else. It is
// opened without blocking: a fifo or device planted under a watched name would make a plain open
// or read wait for a writer.
int open_regular(const std::string& path, struct stat& st);

// The whole content of the regular file at `path` (open_regular); nothing for anything else or
// when it cannot be read.
std::optional<std::string> read_regular(const std::string& path);

// The rest of an open descriptor, to its end; nothing when a read fails (errno says why). The
// descriptor stays open.
std::optional<std::string> read_rest(int fd);

// What one read_some_by found.
enum class ReadSome { data, end, deadline };

// Waits until `fd` has something to read or `deadline` passes, and appends what one read brings
// (at most `chunk` bytes) to `into`: `data` then, `end` at the end of the input or when the read
// fails, `deadline` when the time passed first.
ReadSome read_some_by(int fd, Monotonic::time_point deadline, std::string& into,
                      std::size_t chunk = 8192);

// Appends one buffer to a file opened for appending (created with `mode` when missing, never
// through a symbolic link, so a planted link cannot aim the append at another file), in as
// few writes as the system needs; false when it cannot be opened or a write fails. A buffer that
// cannot be written whole is not left in part: what went in before the failure is cut off again.
bool append_line(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Appends one buffer to a descriptor opened for appending, in as few writes as the system needs;
// false when a write fails. What went in before a failure (a full disk) is cut off again, so the
// file never holds part of the buffer with the next one run into it.
bool append_whole(int fd, std::string_view bytes);

// Writes all of `bytes` to a descriptor, continuing partial writes and retrying on EINTR; a
// descriptor left non-blocking by whoever shares it (a terminal) is waited on. False at the
// first write that fails or makes no progress (errno says why).
bool write_all(int fd, std::string_view bytes);

// Makes the folder `path` with every missing level of it, each with `mode` (the parents too, so a
// private folder is not reached through folders others may list). Returns the levels it made,
// outermost first, so a caller that fails later can remove them again; a level that exists is
// left as it is. An Error holds the system's description when a level cannot be made, or when
// `path` exists but is not a folder.
Result<std::vector<std::string>> make_dirs(const std::string& path, mode_t mode);

// The operating system's text for an errno value.
std::string error_text(int err);

}  // namespace ovix::files
