/*
 * Builds the texts the approval scheme signs, hashes and compares. Failures come out as empty
 * strings, not exceptions: keyId passes on those of spkiDer and sha256Hex, so a caller must test
 * for empty.
 */
#include "core/approvals/presence_proof.h"

#include "base/hex.h"
#include "base/json_writer.h"

namespace mox::PresenceProof {

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isId(std::string_view text, long long max) {
  // Raised before the cast below, where a max of -1 would turn into a huge unsigned limit.
  if (max < 1) max = 1;
  if (text.empty() || text.size() > static_cast<unsigned long long>(max)) return false;
  for (const char c : text) {
    if (!isIdChar(c)) return false;
  }
  return true;
}

std::string hex(std::string_view bytes) { return ovix::hex_lower(bytes); }

std::optional<std::string> unhex(std::string_view text) { return ovix::hex_decode(text); }

std::string signedMessage(std::string_view record) {
  std::string out;
  out.reserve(domain.size() + 1 + record.size());
  out += domain;
  out += '\n';
  out += record;
  return out;
}

std::string keyId(const Crypto::P256PublicKey& key) {
  const std::string& der = key.spkiDer();
  // Hashing the empty text would give 64 valid digits, the same id for every key whose encoding
  // failed.
  if (der.empty()) return {};
  return sha256Hex(der);
}

std::string canonicalJson(const nlohmann::json& value) {
  return ovix::json::write(value, ovix::json::Style{false, false}).value_or(std::string());
}

std::string sha256Hex(std::string_view bytes) {
  const std::optional<std::string> digest = Crypto::sha256(bytes);
  return digest ? hex(*digest) : std::string();
}

}  // namespace mox::PresenceProof
