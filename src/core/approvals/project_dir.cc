/*
 * Finds a project's folder by reading the roots file afresh on each call and trying its lines in
 * order. The name is checked before any file is read, because it is later joined into a path
 * unchanged.
 */
#include "core/approvals/project_dir.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/common/user_folders.h"

namespace mox::ActCommand {

namespace {

bool good_name(std::string_view name) {
  // Two dots are refused anywhere, so "a..b" fails too, while ".app" passes.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string expand_tilde(std::string_view root, std::string_view home) {
  if (root == "~") return std::string(home);
  // A form such as "~ana/work" stays as it is, and projectDir then skips it for not starting with
  // "/".
  if (root.starts_with("~/")) return ovix::paths::join(home, root.substr(2));
  return std::string(root);
}

bool holds_entry(const std::string& path) {
  struct stat st {};
  // lstat does not follow a link, so even a dangling link counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string rootsPath(std::string_view home) {
  return ovix::paths::join(home, ".qiv/registry.roots");
}

std::optional<std::string> projectDir(std::string_view project) {
  return projectDir(project, home_folder());
}

std::optional<std::string> projectDir(std::string_view project, std::string_view home) {
  if (!good_name(project)) return std::nullopt;
  const std::optional<std::string> text = ovix::files::read_all(rootsPath(home));
  if (!text || !ovix::utf8::is_valid(*text)) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view raw = rest.substr(0, lf);
    // A last line without a line feed is still read: raw is then all that remains, and removing it
    // ends the loop.
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    const std::string_view line = ovix::text::trim(raw, ovix::text::Trim::white_space);
    if (line.empty() || line.front() == '#') continue;
    const std::string root = expand_tilde(line, home);
    if (!root.starts_with('/')) continue;
    // Nothing is normalised: root "/work/" and project "app" give "/work//app".
    std::string candidate = root + "/" + std::string(project);
    if (holds_entry(candidate + "/.qiv")) return candidate;
  }
  return std::nullopt;
}

}  // namespace mox::ActCommand
