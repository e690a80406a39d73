// The arguments a process was started with, from /proc/<pid>/cmdline: each word ended by a NUL,
// argv[0] first. They are what the process shows, not proof of what it runs: any program may be
// started with any words, and a process may rewrite them (a program that sets its own title).
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace ovix {

// The words of a /proc/<pid>/cmdline text. An empty word stays a word; a last word without its
// NUL counts too.
std::vector<std::string> split_cmdline(std::string_view text);

// The arguments of process `pid`, argv[0] first; empty when they cannot be read: the process has
// gone, is a kernel thread, or is in the middle of an exec (its new program in place, not yet its
// arguments).
std::vector<std::string> read_cmdline(pid_t pid);

}  // namespace ovix
