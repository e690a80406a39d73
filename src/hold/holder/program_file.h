// Whether a file, or the file a process runs, is this program: known by what it is, not by where
// it lies or which inode it has, so that a copy (another build, another install) is this program
// as much as the file this process runs, and a program that was merely given this program's name
// or words is not.
//
// The executable carries a mark: kProgramMark, in a section of its own (kProgramMarkSection)
// that main() places and the linker keeps. Every build of the program carries the same mark. A
// look reads only the ELF headers and that section (elf_section.h), a few short reads: cheap
// enough for every process that a lane ends or that `end` looks at. A program of some other
// make does not carry it; one crafted to carry it is run by this user, who may end a session
// anyway.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The section's name, also spelt out where main() places the mark (a section attribute takes a
// literal).
#define OVIX_PROGRAM_MARK_SECTION ".ovix_hold_program"

namespace ovix {

inline constexpr char kProgramMarkSection[] = OVIX_PROGRAM_MARK_SECTION;
// The mark, its closing NUL included: the section holds these bytes and nothing else.
inline constexpr char kProgramMark[] = "ovix-hold: holds terminal sessions and agent lanes";

// Whether the file at `path` carries the mark.
bool is_this_program(const std::string& path);

// Whether process `pid` runs this program (its file, read through /proc/<pid>/exe, carries the
// mark, even once that file has been replaced or removed). False when the file cannot be read.
bool runs_this_program(pid_t pid);

// The file that a process whose folder is `folder` and whose PATH is `search_path` would run for
// the word `word`: a path (any word with a "/") from that folder, else the first regular file of
// that name in the PATH's folders; nothing when there is none.
std::optional<std::string> file_run_as(const std::string& word, const std::string& folder,
                                       const std::optional<std::string>& search_path);

}  // namespace ovix
