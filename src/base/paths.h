// Where the programs keep their files. The folders of the original desktop platform are kept
// literally under $HOME ("Library/Application Support/Mox/..."), because both programs and their
// peers meet there; the holder also honours MOX_SESSIONS_DIR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::paths {

// Joins two path parts with one "/" between them, unless `a` already ends in one.
std::string join(std::string_view a, std::string_view b);

// The last component of a path, trailing slashes aside: "web" for "/src/web/", "zsh" for "zsh";
// "/" for a path of slashes only, "" for "". A view into `path`.
std::string_view last_component(std::string_view path);

inline constexpr std::string_view kSessionsRelative = "Library/Application Support/Mox/sessions";

// The sessions folder from the two variables that decide it (nothing = unset):
// MOX_SESSIONS_DIR when set and not empty, used unchanged; else HOME (even empty) joined with
// the relative path when it is valid UTF-8; else "/tmp" joined with it.
std::string sessions_dir_from(const std::optional<std::string>& mox_sessions_dir,
                              const std::optional<std::string>& home);

// The same, read from this process's environment. With HOME unset, the home folder of the user's
// password entry stands in for it, so the fixed folder under /tmp (which another user could make
// first) is only the last resort.
std::string sessions_dir();

// The sessions folder of a process of this user whose environment has these two values: with
// HOME unset, the user's home folder stands in for it, as in sessions_dir().
std::string sessions_dir_of_user(const std::optional<std::string>& mox_sessions_dir,
                                 std::optional<std::string> home);

// The home folder of this process's user from its entry in /etc/passwd; nothing when there is
// none. The file is read directly: the holder is linked statically, and the name-service
// libraries a lookup would load at run time need not match the ones it was built with.
std::optional<std::string> password_home();

// The home folder of the first entry for `uid` in the text of a passwd file (lines of
// "name:password:uid:gid:gecos:home:shell"); nothing when no entry has that uid or its home is
// not an absolute UTF-8 path.
std::optional<std::string> home_from_passwd(std::string_view passwd, std::uint32_t uid);

// A variable of this process's environment, nothing when unset.
std::optional<std::string> env(const char* name);

}  // namespace ovix::paths
