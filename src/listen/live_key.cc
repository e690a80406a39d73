/*
 * Stamps the UUID version and variant bits into sixteen bytes, then writes them as lowercase hex
 * grouped 8-4-4-4-12.
 */
#include "listen/live_key.h"

#include "base/hex.h"
#include "core/approvals/crypto.h"

namespace mox {

std::string freshLiveKey() {
  std::string bytes = Crypto::randomBytes(16).value_or(std::string(16, '\0'));
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become 10 and the low six stay: 0xFF turns into 0xBF.
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = ovix::hex_lower(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

}  // namespace mox
