#include "listen/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"

namespace mox {

int openRegular(const std::string& path, struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<nlohmann::json> readObject(const std::string& path) {
  struct stat st {};
  OwnedFd file(openRegular(path, st));
  if (file.fd < 0) return std::nullopt;
  const std::optional<std::string> text = ovix::files::read_rest(file.fd);
  if (!text) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace mox
