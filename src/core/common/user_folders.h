// The user's home folder, and the folder part of a path, for the files the daemon and the library
// keep under it (`~/Library/Logs/Mox`, `~/.config/mox`, ...). Those folders are private; the rule
// and the functions that make and check them are base/private_folder.h's.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace mox {

// $HOME when it is set and not empty, else the home folder of this user's password entry;
// the empty text when neither is known.
std::string home_folder();

// The folder part of a file path: everything before its last "/" ("/" for "/name", "." for a
// name without one).
std::string parent_folder(std::string_view path);

}  // namespace mox
