// The environment a process was started with, from /proc/<pid>/environ: "NAME=value" entries,
// each ended by a NUL. Readable only for a process of this user that is not shielded from it;
// it is the environment the process was given, not changes it made since.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// The value of variable `name` in the text of a /proc/<pid>/environ (the first entry that names
// it); nothing when it is not there.
std::optional<std::string> environ_value(std::string_view environ, std::string_view name);

// The text of process `pid`'s environment; nothing when it cannot be read.
std::optional<std::string> read_environ(pid_t pid);

}  // namespace ovix
