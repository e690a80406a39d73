#include "base/paths.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "base/utf8.h"

namespace ovix::paths {

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string_view last_component(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return path.substr(0, path.empty() ? 0 : 1);
  const std::size_t slash = path.rfind('/', end);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

std::string sessions_dir_from(const std::optional<std::string>& mox_sessions_dir,
                              const std::optional<std::string>& home) {
  if (mox_sessions_dir && !mox_sessions_dir->empty()) return *mox_sessions_dir;
  if (home && utf8::is_valid(*home)) return join(*home, kSessionsRelative);
  return join("/tmp", kSessionsRelative);
}

std::string sessions_dir() {
  std::optional<std::string> home = env("HOME");
  if (!home) home = password_home();
  return sessions_dir_from(env("MOX_SESSIONS_DIR"), home);
}

std::optional<std::string> password_home() {
  std::vector<char> buf(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace ovix::paths
