#include "core/approvals/presence_proof.h"

#include "base/json_writer.h"

namespace mox::PresenceProof {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isId(std::string_view text, long long max) {
  if (max < 1) max = 1;
  if (text.empty() || text.size() > static_cast<unsigned long long>(max)) return false;
  for (const char c : text) {
    if (!isIdChar(c)) return false;
  }
  return true;
}

std::string hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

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
