#include "core/common/document_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "base/files.h"
#include "core/common/saturating.h"

namespace mox::DocumentFile {
namespace {

// Later names are tried when earlier bad files already took the names of this second.
constexpr int kAsideTries = 100;

}  // namespace

std::optional<std::string> moveAside(const std::string& path, double now) {
  const std::int64_t seconds = saturating_int(now);
  for (int i = 0; i < kAsideTries; ++i) {
    std::string aside = path + ".bad-" + std::to_string(saturating_add(seconds, i));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

Saved save(const std::string& path, std::string_view bytes, mode_t mode, const Decodes& decodes,
           double now) {
  Saved out;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      out.error = path + " is a folder";
      return out;
    }
    const std::optional<std::string> text = ovix::files::read_all(path);
    if (!text || !decodes(*text)) {
      out.setAside = moveAside(path, now);
      if (!out.setAside) {
        out.error = "cannot move the unreadable " + path + " aside: " +
                    ovix::files::error_text(errno);
        return out;
      }
    }
  } else if (errno != ENOENT) {
    out.error = "cannot look at " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  if (!ovix::files::replace_atomically(path, path + ".tmp", bytes, mode)) {
    out.error = "cannot write " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace mox::DocumentFile
