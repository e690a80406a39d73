/*
 * Reads a file through a buffer of 64 KiB, feeds each piece to OpenSSL's SHA-256 and returns the
 * hash as hex text, or nothing when opening, reading or hashing fails.
 */
#include "listen/file_digest.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "base/hex.h"

namespace mox::RemoteViewer {

std::optional<std::string> digest(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Only a read of 0, the end of the file, leaves ok true, so a read error never yields the hash
    // of a partial file.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), md, &length) != 1) return std::nullopt;
  return ovix::hex_lower(std::string_view(reinterpret_cast<const char*>(md), length));
}

}  // namespace mox::RemoteViewer
