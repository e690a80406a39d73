// What the approval scheme takes from OpenSSL: SHA-256, random bytes from the system's secure
// generator, and P-256 public keys with ECDSA (SHA-256) signature checks. Nothing else of the
// library touches OpenSSL, and no OpenSSL type appears in a header.
//
// Every check here is strict: an OpenSSL call counts as successful only when it returns exactly
// 1; a key is taken only in its uncompressed form and only when it is a point of the curve; a
// signature is taken only in minimal DER. Anything unsure is a failure, and a failure is a value
// (false or nothing), never an exception.
//
// Pure functions and immutable keys; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mox::Crypto {

// The 32 bytes of the SHA-256 digest of `bytes`. Nothing only when OpenSSL fails.
std::optional<std::string> sha256(std::string_view bytes);

// `count` bytes from the system's cryptographically secure generator; nothing when it fails.
std::optional<std::string> randomBytes(std::size_t count);

// A public key on the curve NIST P-256, for checking signatures. Immutable; copies share one
// OpenSSL key.
class P256PublicKey {
 public:
  // The size of the uncompressed point: 0x04, then X and Y of 32 bytes each.
  static constexpr std::size_t kPointSize = 65;

  // The key of a point in its uncompressed ANSI X9.63 form. Nothing for any other length, for a
  // compressed (0x02, 0x03) or hybrid (0x06, 0x07) form, and for a point not on the curve.
  static std::optional<P256PublicKey> fromX963(std::string_view point);

  // The 65 bytes of the uncompressed point, as the key was made from.
  const std::string& x963() const { return point_; }

  // The key's DER encoding as a SubjectPublicKeyInfo (id-ecPublicKey, prime256v1, the
  // uncompressed point): 91 bytes, encoded once when the key is made. Empty only when OpenSSL
  // failed then.
  const std::string& spkiDer() const;

  // Whether `signature` is a minimal DER encoding of an ECDSA signature (r, s) by this key over
  // SHA-256 of `message`. A raw 64-byte r‖s, DER with extra bytes, leading zeros or long length
  // forms, and any OpenSSL result other than 1 are all "no".
  bool verify(std::string_view message, std::string_view signature) const;

  // Keys are equal when their points are.
  bool operator==(const P256PublicKey& other) const { return point_ == other.point_; }

 private:
  struct Handle;
  P256PublicKey(std::string point, std::shared_ptr<Handle> handle)
      : point_(std::move(point)), handle_(std::move(handle)) {}

  std::string point_;
  std::shared_ptr<Handle> handle_;
};

// Whether `signature` is exactly the minimal DER encoding of a sequence of two positive
// integers r and s (what ECDSA signatures are written as). Used by verify; exposed for tests.
bool isMinimalDerSignature(std::string_view signature);

}  // namespace mox::Crypto
