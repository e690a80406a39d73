/*
 * Builds paths as plain text and settles where the sessions folder is. sessions_dir reads the two
 * variables and passes them to sessions_dir_of_user, which fills in an unset home from the
 * password file before sessions_dir_from chooses. That last step and the passwd parser work on
 * their arguments alone, without touching the environment or the disk.
 */
#include "base/paths.h"

#include <charconv>
#include <cstdlib>

#include <unistd.h>

#include "base/files.h"
#include "base/utf8.h"

namespace ovix::paths {

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  // An empty `a` gets the slash too, so an empty HOME leads to "/Library/...".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string_view last_component(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.substr(0, path.empty() ? 0 : 1);
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  // For "/src/web/", end is 7 and slash 4, so three characters from 5 are taken: "web".
  return path.substr(start, end + 1 - start);
}

std::string sessions_dir_from(const std::optional<std::string>& mox_sessions_dir,
                              const std::optional<std::string>& home) {
  if (mox_sessions_dir && !mox_sessions_dir->empty()) return *mox_sessions_dir;
  if (home && utf8::is_valid(*home)) return join(*home, kSessionsRelative);
  return join("/tmp", kSessionsRelative);
}

std::string sessions_dir_of_user(const std::optional<std::string>& mox_sessions_dir,
                                 std::optional<std::string> home) {
  // Only an unset HOME is replaced; one that is empty or not UTF-8 is passed on as it is.
  if (!home) home = password_home();
  return sessions_dir_from(mox_sessions_dir, home);
}

std::string sessions_dir() { return sessions_dir_of_user(env("MOX_SESSIONS_DIR"), env("HOME")); }

std::optional<std::string> home_from_passwd(std::string_view passwd, std::uint32_t uid) {
  while (!passwd.empty()) {
    const std::size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields[7];
    std::size_t count = 0;
    for (; count < 7; ++count) {
      const std::size_t colon = line.find(':');
      fields[count] = line.substr(0, colon);
      if (colon == std::string_view::npos) {
        ++count;
        break;
      }
      line.remove_prefix(colon + 1);
    }
    // The home is the sixth field, so a line lacking only the shell still counts.
    if (count < 6) continue;
    std::uint32_t number = 0;
    const std::string_view text = fields[2];
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole field must be the number: "12x" stops at the x and the line is skipped.
    if (text.empty() || error != std::errc() || at != text.data() + text.size() || number != uid) continue;
    const std::string_view home = fields[5];
    // The first entry with the uid decides: a bad home ends the search, and later lines are not
    // tried.
    if (!home.starts_with('/') || !utf8::is_valid(home)) return std::nullopt;
    return std::string(home);
  }
  return std::nullopt;
}

std::optional<std::string> password_home() {
  const std::optional<std::string> text = files::read_all("/etc/passwd");
  if (!text) return std::nullopt;
  return home_from_passwd(*text, ::geteuid());
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace ovix::paths
