#include "core/text/paste_cache.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/private_folder.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "base/whole_file.h"

namespace mox::PasteCache {
namespace {

// A slug longer than this is cut: the name's other parts and the system's 255-byte limit on a
// name leave room for it.
constexpr std::size_t kSlugBytes = 96;
constexpr int kMaxTries = 1000;

// The slug as it may stand in a file name: UTF-8 without "/", control characters or a leading
// ".", else "paste".
std::string name_part(std::string_view slug) {
  bool usable = !slug.empty() && ovix::utf8::is_valid(slug) && slug.front() != '.';
  for (char c : slug) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || b < 0x20 || b == 0x7F) usable = false;
  }
  if (!usable) return "paste";
  std::string_view cut = slug.substr(0, kSlugBytes);
  // Never end inside a scalar's bytes.
  while (!cut.empty() && !ovix::utf8::is_valid(cut)) cut.remove_suffix(1);
  return std::string(cut);
}

std::string extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 8) return "txt";
  for (char c : ext) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return "txt";
  }
  return std::string(ext);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ovix::Error failure(std::string_view what, int err) {
  return ovix::Error{std::string(what) + ": " + ovix::files::error_text(err)};
}

}  // namespace

std::string folder(std::string_view home) {
  return ovix::paths::join(home, "Library/Caches/Mox/pastes");
}

ovix::Result<std::string> write(std::string_view dir, const PasteDocument& doc, double now) {
  if (!ovix::ensure_private_folder(dir)) {
    return ovix::Error{"paste folder " + std::string(dir) + ": not a private folder of yours"};
  }
  Fd folder_fd(::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder_fd.get() < 0) return failure("paste folder " + std::string(dir), errno);

  const std::string stem = std::string(prefix) + name_part(doc.slug) + "-" +
                           std::to_string(ovix::saturating_int(now, 0));
  const std::string ext = extension(doc.ext);
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + "." + ext;
    // Whole when an agent is pointed at it, and never over another paste of the same second.
    if (!ovix::files::write_whole_at(folder_fd.get(), name, doc.text, {.keep_existing = true})) {
      if (errno == EEXIST) continue;
      return failure("paste file " + name, errno);
    }
    return ovix::paths::join(dir, name);
  }
  return failure("paste file " + stem, EEXIST);
}

std::int64_t prune(std::string_view dir, double keep, double now) {
  const int fd = ::open(std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return 0;
  }
  std::int64_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only files and links: a folder that happens to carry the prefix is never removed.
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    const double modified =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    if (!(now - modified > keep)) continue;
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace mox::PasteCache
