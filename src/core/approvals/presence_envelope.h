// The signed approval as it travels: the record's canonical bytes and the signature, both in
// standard Base64, with the identity of the signing key.
//
//   {"key_id":"<64 lower-case hex>","record":"<Base64>","sig":"<Base64 of DER (r, s)>","v":1}
//
// The Base64 texts are kept as received; they are decoded where the proof is checked.
//
// Value type; pure; any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mox {

struct PresenceEnvelope {
  int v = 1;
  std::string record;  // Base64 of the record's canonical bytes
  std::string sig;     // Base64 of the DER signature over PresenceProof::signedMessage(record)
  std::string keyId;   // PresenceProof::keyId of the signing key

  // The JSON object of four keys.
  nlohmann::json json() const;

  // The envelope in a JSON object, or nothing: "v" the number 1, "record" and "sig" strings in
  // strict standard Base64, "key_id" 64 digits of 0-9 and a-f. Other keys are ignored.
  static std::optional<PresenceEnvelope> fromJson(const nlohmann::json& object);

  bool operator==(const PresenceEnvelope&) const = default;
};

}  // namespace mox
