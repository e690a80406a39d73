// The user's home folder and the private folders the daemon and the library keep under it
// (`~/Library/Logs/Mox`, `~/.config/mox`, ...). A private folder is made with mode 0700 at every
// missing level and is used only while lstat shows a real folder of this user that nobody else
// may write to, so no other user can plant a file or a link where our files go.
//
// Any thread.
#pragma once

#include <string>
#include <string_view>

namespace mox {

// $HOME when it is set and not empty, else the home folder of this user's password entry;
// the empty text when neither is known.
std::string home_folder();

// Makes `path` and every missing folder above it (mode 0700), then checks `path` itself: a real
// folder (not a link), owned by this user, with no group or other write bit. False when it could
// not be made or fails the check; the caller then writes nothing there.
bool ensure_private_folder(std::string_view path);

// A private folder that writers keep for lines that must not be lost (the log and audit folder
// `~/Library/Logs/Mox`): made like ensure_private_folder; one of this user's that group or others
// may write to is tightened to 0700 instead of refused, so the writers go on writing in it.
enum class KeptFolder {
  ready,      // a real folder of this user's, nobody else may write to it
  tightened,  // it was writable by group or others; now it is 0700
  unusable,   // missing and cannot be made, a link, not a folder, or another user's
};
KeptFolder keep_private_folder(std::string_view path);

// The folder part of a file path: everything before its last "/" ("/" for "/name", "." for a
// name without one).
std::string parent_folder(std::string_view path);

}  // namespace mox
