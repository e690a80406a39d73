/*
 * Writes a temporary file beside the target and renames it over, which keeps both on one file
 * system as rename needs.
 */
#include "core/common/publish_snapshot.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace mox {

bool publish_snapshot(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string tmp = path + ".tmp";
  // unlink removes a link itself, never what it points to.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return false;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 && ovix::files::write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  // close can report a late write error; after an earlier failure, that failure's errno is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  ::unlink(tmp.c_str());
  // The unlink above may have changed errno.
  errno = saved;
  return false;
}

}  // namespace mox
