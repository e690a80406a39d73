#include "core/approvals/tarnel_anchor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/text/char_class.h"
#include "base/utf8.h"
#include "core/approvals/presence_proof.h"

namespace mox::TarnelAnchor {

namespace {

// Spaces and tabs (Unicode category Zs and U+0009) off both ends.
std::string_view trim_blank(std::string_view text) {
  return ovix::text::trim(text, ovix::text::Trim::white_space);
}

}  // namespace

std::optional<Keys> load(const std::string& anchorPath) { return load(anchorPath, 0); }

std::optional<Keys> load(const std::string& anchorPath, uid_t owner) {
  // The checks are made on the open descriptor that is then read, so the file cannot be swapped
  // between the check and the read. O_NONBLOCK keeps a FIFO planted there from blocking the open.
  const int fd = ::open(anchorPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner &&
      (st.st_mode & 022) == 0 && st.st_size <= static_cast<off_t>(kMaxBytes)) {
    text = ovix::files::read_rest(fd);
  }
  ::close(fd);
  if (!text || text->size() > kMaxBytes || !ovix::utf8::is_valid(*text)) return std::nullopt;
  return parse(*text);
}

std::optional<Keys> parse(std::string_view text) {
  Keys keys;
  bool tagged = false;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = trim_blank(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (!tagged) {
      if (line != tag) return std::nullopt;
      tagged = true;
      continue;
    }
    const std::size_t eq = line.rfind('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, eq);
    if (name != "local" && !name.starts_with("phone:")) return std::nullopt;
    const std::optional<std::string> point = PresenceProof::unhex(line.substr(eq + 1));
    if (!point || point->size() != Crypto::P256PublicKey::kPointSize) return std::nullopt;
    std::optional<Crypto::P256PublicKey> key = Crypto::P256PublicKey::fromX963(*point);
    if (!key) return std::nullopt;
    keys.insert_or_assign(std::string(name), std::move(*key));
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

}  // namespace mox::TarnelAnchor
