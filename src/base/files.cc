/*
 * Reads, appends and writes whole byte ranges over raw descriptors, makes folder chains and reads
 * links. The whole-file readers differ only in how they open: both end in read_rest, which gathers
 * bytes until end of file. Failures come back as an empty optional, false, -1 or an Error, and
 * errno is saved around the closing calls so that a caller can still turn it into text. Calls
 * interrupted by a signal are tried again.
 */
#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovix::files {

namespace {

// read_rest of a descriptor just opened (nothing when it is -1), which is then closed; errno is
// the read's.
std::optional<std::string> read_then_close(int fd) {
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out = read_rest(fd);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return out;
}

}  // namespace

std::optional<std::string> read_all(const std::string& path) {
  return read_then_close(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<std::string> link_target(const std::string& path) {
  // readlink does not say how long the target is; grow the buffer until it fits.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // A count equal to the buffer size may mean a cut target, so only a shorter one is accepted: a
    // target of exactly 256 bytes is read again with 512.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

int open_regular(const std::string& path, struct stat& st) {
  // O_NONBLOCK keeps a fifo without a writer from holding the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one. The type is then checked on the descriptor itself, so the
  // file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> read_regular(const std::string& path) {
  struct stat st {};
  return read_then_close(open_regular(path, st));
}

// Starts at the descriptor's current offset; a failed read drops what was gathered before it.
std::optional<std::string> read_rest(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool append_line(const std::string& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  const bool ok = append_whole(fd, bytes);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool append_whole(int fd, std::string_view bytes) {
  std::string_view rest = bytes;
  bool ok = true;
  while (ok && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && rest.size() < bytes.size()) {
    // Part of the buffer went in before the rest failed: it is taken back.
    const int saved = errno;
    struct stat st {};
    // With 100 bytes given and 40 still in rest, 60 were written, and that many are cut from the
    // end.
    const auto written = static_cast<off_t>(bytes.size() - rest.size());
    if (::fstat(fd, &st) == 0 && st.st_size >= written) (void)::ftruncate(fd, st.st_size - written);
    errno = saved;
  }
  return ok;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full non-blocking descriptor is waited for without a time limit, rather than spun on.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n == 0) errno = EIO;  // no progress and no error: report it as one
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<std::vector<std::string>> make_dirs(const std::string& path, mode_t mode) {
  std::vector<std::string> made;
  std::size_t at = 0;
  while (at < path.size()) {
    // Searching from at + 1 steps past the slash found last: "/a/b" yields "/a", then "/a/b". A
    // doubled or trailing slash yields a level ending in "/", which is skipped.
    std::size_t slash = path.find('/', at + 1);
    if (slash == std::string::npos) slash = path.size();
    const std::string level = path.substr(0, slash);
    at = slash;
    if (level.empty() || level.back() == '/') continue;
    if (::mkdir(level.c_str(), mode) == 0) {
      // The mode asked for, whatever the process's umask takes away.
      ::chmod(level.c_str(), mode);
      made.push_back(level);
      continue;
    }
    const int err = errno;
    struct stat st {};
    // stat follows links, so a link to a folder counts as an existing level.
    if (err == EEXIST && ::stat(level.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // A level that exists but is no folder says so; any other failure says its own reason.
    return Error{error_text(err == EEXIST ? ENOTDIR : err)};
  }
  return made;
}

std::string error_text(int err) { return std::strerror(err); }

ReadSome read_some_by(int fd, Monotonic::time_point deadline, std::string& into,
                      std::size_t chunk) {
  for (;;) {
    const auto now = Monotonic::now();
    if (now >= deadline) return ReadSome::deadline;
    pollfd p{fd, POLLIN, 0};
    // Rounded up: 0.4 ms left cut down to 0 would make poll return at once and spin until the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const std::size_t had = into.size();
    into.resize(had + chunk);
    const ssize_t n = ::read(fd, into.data() + had, chunk);
    // Trims the buffer to what arrived; a failed read counts as 0 and leaves the earlier bytes as
    // they were.
    into.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n > 0 ? ReadSome::data : ReadSome::end;
  }
}

}  // namespace ovix::files
