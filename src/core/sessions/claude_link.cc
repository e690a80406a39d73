/*
 * Keeps a hard link to the installed tool current and puts a link's path into command lines.
 * refresh() resolves the installed path, compares file identities and relinks only when they
 * differ. command() touches no file itself: it gets the path from the callback it is given.
 */
#include "core/sessions/claude_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "base/private_folder.h"
#include "base/whole_file.h"
#include "core/common/user_folders.h"

namespace mox::ClaudeLink {
namespace {

struct Identity {
  dev_t dev;
  // Inode numbers are unique only within one file system, so the device has to match too.
  ino_t ino;
  bool operator==(const Identity&) const = default;
};

Identity identity(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

const std::string& dir() {
  static const std::string path = home_folder() + "/Library/Application Support/Mox/bin";
  return path;
}

const std::string& installed() {
  static const std::string path = home_folder() + "/.local/bin/claude";
  return path;
}

std::optional<std::string> refresh(const std::string& installedPath, const std::string& link) {
  const std::optional<std::string> target = real_path(installedPath);
  if (!target) return std::nullopt;
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0) return std::nullopt;
  // Copied out now because the lstat below overwrites `st`.
  const Identity wanted = identity(st);
  // The link itself, not what it may point to: a symbolic link standing at `link` is replaced
  // by a hard link like any other stale file.
  if (::lstat(link.c_str(), &st) == 0 && identity(st) == wanted) return link;

  if (!ovix::ensure_private_folder(parent_folder(link))) return std::nullopt;
  // Links the resolved path: a hard link made from installedPath could name the symbolic link
  // itself, whose identity would never equal `wanted`.
  if (!ovix::files::link_whole(*target, link)) return std::nullopt;
  return link;
}

std::vector<std::string> command(const std::vector<std::string>& commandLine, const LinkPath& link) {
  if (commandLine.empty() || commandLine.front() != "claude") return commandLine;
  const std::optional<std::string> path = link();
  // Without a link the command keeps its plain "claude", so a failed refresh does not stop the
  // launch.
  if (!path) return commandLine;
  std::vector<std::string> out;
  out.reserve(commandLine.size());
  out.push_back(*path);
  out.insert(out.end(), commandLine.begin() + 1, commandLine.end());
  return out;
}

}  // namespace mox::ClaudeLink
