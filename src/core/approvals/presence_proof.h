// Small shared pieces of the approval scheme: the identifier rule that projects, action names,
// channels, answers and devices follow, hexadecimal writing and reading, the domain label that
// begins every signed message, and the identity of a signing key.
//
// An approval is signed over `signedMessage(record bytes)`: the domain label, a line feed, then the
// record's canonical bytes. The label keeps a signature made for an approval from ever being
// taken for a signature over anything else; the key-store tool gets the same label as its
// `--domain`.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/approvals/crypto.h"

namespace mox::PresenceProof {

// The 38 characters an identifier is made of.
inline constexpr std::string_view idChars = "abcdefghijklmnopqrstuvwxyz0123456789-_";

// The domain-separation label: 21 ASCII characters of lower-case letters, digits and hyphens.
inline constexpr std::string_view domain = "mox-presence-proof-v1";

bool isIdChar(char c);

// Not empty, at most `max` characters (a `max` below 1 counts as 1), every one in idChars.
// Callers use 64 for projects, actions, channels and answers, 128 for device names.
bool isId(std::string_view text, long long max);

// Each byte as two lower-case hexadecimal digits, in order, no separator.
std::string hex(std::string_view bytes);

// The bytes of a hexadecimal text (either case), first digit high; nothing for an odd length or
// any other character. The empty text gives the empty bytes.
std::optional<std::string> unhex(std::string_view text);

// The message that is signed: the label, a line feed, then `record` unchanged (`signed` is a
// word of the language, hence the longer name).
std::string signedMessage(std::string_view record);

// The identity of a key: the SHA-256 of its DER SubjectPublicKeyInfo, as 64 lower-case
// hexadecimal digits. Empty only when OpenSSL fails (no key id is empty, so nothing matches it).
std::string keyId(const Crypto::P256PublicKey& key);

// The JSON text of the scheme's own documents (actions, records, ledger lines): compact, keys
// sorted, "/" not escaped, integers plain. Empty when a text in it is not UTF-8.
std::string canonicalJson(const nlohmann::json& value);

// SHA-256 of `bytes` written as 64 lower-case hexadecimal digits; empty when OpenSSL fails.
std::string sha256Hex(std::string_view bytes);

}  // namespace mox::PresenceProof
