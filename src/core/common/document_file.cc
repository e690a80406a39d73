/*
 * Puts a document in place without losing an undecodable one already there. The save() without a
 * lock argument takes the lock and calls the other, which looks at the path, has moveAside()
 * rename a file that fails the check, and only then writes. Each failure's text is built from
 * errno directly after the call that set it.
 */
#include "core/common/document_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "base/files.h"
#include "base/saturating.h"
#include "base/whole_file.h"

namespace mox::DocumentFile {
namespace {

// Later names are tried when earlier bad files already took the names of this second.
constexpr int kAsideTries = 100;

}  // namespace

std::optional<std::string> moveAside(const std::string& path, double now) {
  const std::int64_t seconds = ovix::saturating_int(now);
  for (int i = 0; i < kAsideTries; ++i) {
    // With second 1700000000 already taken, the next try ends in ".bad-1700000001"; a huge `now`
    // saturates instead of overflowing.
    std::string aside = path + ".bad-" + std::to_string(ovix::saturating_add(seconds, i));
    if (ovix::files::move_without_replacing(path, aside)) return aside;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

ovix::Result<Lock> lock(const std::string& path) { return Lock::take(path); }

Saved save(const std::string& path, std::string_view bytes, mode_t mode, const Decodes& decodes,
           double now) {
  // Lives until this function returns, so the lock covers both the look and the write.
  const ovix::Result<Lock> held = lock(path);
  if (!held.ok()) return {false, held.error().message, {}};
  return save(*held, path, bytes, mode, decodes, now);
}

Saved save(const Lock&, const std::string& path, std::string_view bytes, mode_t mode,
           const Decodes& decodes, double now) {
  Saved out;
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as something in place.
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
  // If this fails after a move, setAside still tells the caller where the old file went.
  if (!ovix::files::write_whole(path, bytes, {.mode = mode})) {
    out.error = "cannot write " + path + ": " + ovix::files::error_text(errno);
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace mox::DocumentFile
