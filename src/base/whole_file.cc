#include "base/whole_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/files.h"
#include "base/owned_fd.h"

namespace ovix::files {
namespace {

constexpr std::size_t kSuffixDigits = 16;
constexpr std::string_view kTmp = ".tmp";
// Names taken by others are passed over; past this many in a row something else is wrong.
constexpr int kNameTries = 32;
constexpr auto kStaleAfter = std::chrono::minutes(1);
// Targets whose last look the process remembers; past this it forgets them all.
constexpr std::size_t kTargetsRemembered = 256;

std::atomic<std::uint64_t> g_start{0};
std::atomic<std::uint64_t> g_count{0};

// A random start for this process's sequence of names; a child made by fork takes a new one, so
// parent and child never walk the same names in step.
void reseed() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No randomness yet (early in a boot): the process and the clock.
    bits = static_cast<std::uint64_t>(::getpid()) << 32 ^
           static_cast<std::uint64_t>(Monotonic::now().time_since_epoch().count());
  }
  g_start.store(bits, std::memory_order_relaxed);
}

// A different 64-bit value each call: a sequence from the random start, mixed so that neighbouring
// values share no digits; one system call a process rather than one a write. A name another
// process holds all the same is met by the exclusive create.
std::uint64_t next_random() {
  static const bool seeded = [] {
    reseed();
    ::pthread_atfork(nullptr, nullptr, reseed);
    return true;
  }();
  (void)seeded;
  std::uint64_t z = g_start.load(std::memory_order_relaxed) +
                    0x9e3779b97f4a7c15ULL * g_count.fetch_add(1, std::memory_order_relaxed);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = next_random();
  std::string text(kSuffixDigits, '0');
  for (std::size_t i = kSuffixDigits; i-- > 0; bits >>= 4) text[i] = kDigits[bits & 0xf];
  return text;
}

bool is_suffix(std::string_view text) {
  if (text.size() != kSuffixDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Whether an entry of a folder is a temporary of `target`: "<target>.<suffix>.tmp", or, where
// `fixed_name_too`, the fixed "<target>.tmp" of earlier versions. Nothing else is ever taken for
// one: in a project's folder, files of the user's own sit beside ours, and "<target>.tmp" may be
// one of them.
bool is_temporary(std::string_view entry, std::string_view target, bool fixed_name_too) {
  if (!entry.starts_with(target) || !entry.ends_with(kTmp)) return false;
  const std::string_view middle = entry.substr(target.size(), entry.size() - target.size() - kTmp.size());
  if (middle.empty()) return fixed_name_too;
  return middle.front() == '.' && is_suffix(middle.substr(1));
}

// "dir/name" split into its folder ("." when none) and its last component.
std::pair<std::string, std::string> split(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {".", name};
  return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

// True once a minute per target: whether this process should look for its stale temporaries.
bool sweep_due(const std::string& key) {
  static std::mutex mutex;
  static std::unordered_map<std::string, Monotonic::time_point> last;
  const auto now = Monotonic::now();
  const std::lock_guard<std::mutex> hold(mutex);
  if (last.size() >= kTargetsRemembered) last.clear();
  const auto [at, fresh] = last.try_emplace(key, now);
  if (fresh) return true;
  if (now - at->second < kStaleAfter) return false;
  at->second = now;
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `entry` of the folder open as `dir_fd` when it is a dead writer's temporary: last
// changed before `stale_before`, and a file that no one holds locked (a live writer holds its
// temporary locked however long it takes), or a link, which no writer makes.
void remove_if_dead(int dir_fd, const char* entry, std::time_t stale_before) {
  struct stat seen {};
  if (::fstatat(dir_fd, entry, &seen, AT_SYMLINK_NOFOLLOW) != 0 || seen.st_mtime >= stale_before) return;
  if (S_ISLNK(seen.st_mode)) {
    ::unlinkat(dir_fd, entry, 0);
    return;
  }
  if (!S_ISREG(seen.st_mode)) return;
  const OwnedFd file(::openat(dir_fd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd < 0 || ::flock(file.fd, LOCK_EX | LOCK_NB) != 0) return;
  // Under the lock, the file is still the old one at that name: not a new writer's, made at a
  // name that was freed meanwhile.
  struct stat held {};
  struct stat now {};
  if (::fstat(file.fd, &held) != 0 || !same_file(held, seen) || held.st_mtime >= stale_before) return;
  if (::fstatat(dir_fd, entry, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, held)) return;
  ::unlinkat(dir_fd, entry, 0);
}

// Removes the temporaries of `name` that dead writers left (remove_if_dead). `always`: now, else
// at most once a minute.
void sweep_stale(int dir_fd, const std::string& name, bool fixed_name_too, bool always) {
  if (!always && dir_fd == AT_FDCWD && !sweep_due(name)) return;
  if (!always && dir_fd != AT_FDCWD) {
    // A name in a folder held open is known by the folder's identity.
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0) return;
    // Built by appending: g++ 12 at -O3 takes `"@" + std::string&&` for an overlapping copy and
    // stops a release build with a false -Wrestrict.
    std::string key(1, '@');
    key += std::to_string(st.st_dev);
    key += ':';
    key += std::to_string(st.st_ino);
    key += '/';
    key += name;
    if (!sweep_due(key)) return;
  }
  const auto [folder, target] = split(name);
  const int fd = ::openat(dir_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::time_t stale_before =
      std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kStaleAfter).count();
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temporary(entry->d_name, target, fixed_name_too)) remove_if_dead(fd, entry->d_name, stale_before);
  }
  ::closedir(dir);
}

std::string next_suffix(const WholeFile& how) { return how.suffix ? how.suffix() : random_suffix(); }

std::string temporary_name(const std::string& name, const std::string& suffix) {
  return name + "." + suffix + std::string(kTmp);
}

bool move_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the exclusive rename: a second name made exclusively, then the first
  // removed, which a reader cannot tell apart.
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return false;
  ::unlinkat(from_dir, from.c_str(), 0);
  return true;
}

// Puts the finished temporary in place of the target; on failure it is removed again.
bool put_in_place(int dir_fd, const std::string& tmp, const std::string& name, bool keep_existing) {
  const bool moved = keep_existing ? move_at(dir_fd, tmp, dir_fd, name)
                                   : ::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) == 0;
  if (moved) return true;
  const int err = errno;
  ::unlinkat(dir_fd, tmp.c_str(), 0);
  errno = err;
  return false;
}

// Makes a temporary of `name` (its name in `tmp`) that is this writer's alone: created exclusively
// at a name no one holds, then locked, so that no sweep takes it for a dead writer's however long
// the write lasts. Its descriptor, the lock held until it is closed; -1 otherwise (errno says why).
int make_temporary(int dir_fd, const std::string& name, const WholeFile& how, std::string& tmp) {
  for (int i = 0; i < kNameTries; ++i) {
    tmp = temporary_name(name, next_suffix(how));
    const int fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, how.mode);
    if (fd < 0) {
      if (errno != EEXIST) return -1;
      continue;
    }
    // A file system without flock has no sweep that could take the file either.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return fd;
    // Someone opened and locked it between its making and its locking: not ours alone.
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool write_whole_at(int dir_fd, const std::string& name, std::string_view bytes, const WholeFile& how) {
  std::string tmp;
  const int fd = make_temporary(dir_fd, name, how, tmp);
  if (fd < 0) return false;
  // Closed, and its lock let go, once the temporary has its place; its data synced by then, the
  // close has nothing left to report.
  const OwnedFd temporary(fd);
  if (!((how.umask_applies || ::fchmod(fd, how.mode) == 0) && write_all(fd, bytes) && ::fsync(fd) == 0)) {
    const int err = errno;
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    errno = err;
    return false;
  }
  if (!put_in_place(dir_fd, tmp, name, how.keep_existing)) return false;
  // A new file under a name of its own had no earlier writer to clean up after.
  if (!how.keep_existing) sweep_stale(dir_fd, name, !how.umask_applies && !how.in_project, false);
  return true;
}

bool write_whole(const std::string& path, std::string_view bytes, const WholeFile& how) {
  return write_whole_at(AT_FDCWD, path, bytes, how);
}

bool link_whole(const std::string& existing, const std::string& path) {
  // The temporary is another name of `existing`, and its lock is the file's: held shared from
  // before the link until after the rename, so that no sweep takes the new name for a dead
  // writer's (it shows the file's own, maybe old, modification time). Someone else's lock keeps
  // the sweeps off as well.
  {
    const OwnedFd original(::open(existing.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (original.fd >= 0) (void)::flock(original.fd, LOCK_SH | LOCK_NB);
    std::string tmp;
    bool linked = false;
    for (int i = 0; i < kNameTries && !linked; ++i) {
      tmp = temporary_name(path, random_suffix());
      linked = ::link(existing.c_str(), tmp.c_str()) == 0;
      if (!linked && errno != EEXIST) return false;
    }
    if (!linked) return false;
    if (!put_in_place(AT_FDCWD, tmp, path, false)) return false;
  }
  // No earlier version linked through the fixed name.
  sweep_stale(AT_FDCWD, path, false, false);
  return true;
}

void remove_stale_temporaries(const std::string& path) { sweep_stale(AT_FDCWD, path, true, true); }

bool move_without_replacing(const std::string& from, const std::string& to) {
  return move_at(AT_FDCWD, from, AT_FDCWD, to);
}

}  // namespace ovix::files
