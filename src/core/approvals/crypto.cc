#include "core/approvals/crypto.h"

#include <climits>
#include <cstdint>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

namespace mox::Crypto {

struct P256PublicKey::Handle {
  EVP_PKEY* key = nullptr;
  // The DER SubjectPublicKeyInfo, encoded once: OpenSSL's encoders are slow next to the digest
  // of a key id, which the authorization takes for every trusted key.
  std::string spki;
  ~Handle() { EVP_PKEY_free(key); }
};

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using ParamBuild = std::unique_ptr<OSSL_PARAM_BLD, Freer<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Freer<OSSL_PARAM, OSSL_PARAM_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// OpenSSL queues an error for many a refusal (a point off the curve, a signature value beyond the
// order). The answers here are values, so what one call queued is dropped before it returns: a
// stale error must not reach the next caller of OpenSSL on this thread, which may read the queue
// to explain a failure of its own. Errors queued before the call are left as they were (with an
// empty queue no mark is set, and everything queued since is dropped).
class DropErrorsQueuedHere {
 public:
  DropErrorsQueuedHere() { ERR_set_mark(); }
  ~DropErrorsQueuedHere() { ERR_pop_to_mark(); }
  DropErrorsQueuedHere(const DropErrorsQueuedHere&) = delete;
  DropErrorsQueuedHere& operator=(const DropErrorsQueuedHere&) = delete;
};

const unsigned char* bytes_of(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The key's own encoding of its public point, to prove it is the uncompressed point it was made
// from and nothing else.
std::optional<std::string> encoded_point(EVP_PKEY* key) {
  unsigned char out[P256PublicKey::kPointSize + 1];
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out, sizeof out,
                                      &length) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

// The key's DER SubjectPublicKeyInfo; empty when OpenSSL fails or the encoding does not end
// with the uncompressed point the key was made from.
std::string spki_der(EVP_PKEY* key, std::string_view point) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  if (length <= 0 || der == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  if (!out.ends_with(point)) return {};
  return out;
}

// One INTEGER of a DER signature at `at`: minimal, positive, not zero, at most 33 bytes (a P-256
// value and the zero byte that keeps a high bit from reading as a sign). Moves `at` past it.
bool read_der_integer(std::string_view der, std::size_t& at) {
  if (at + 2 > der.size() || static_cast<unsigned char>(der[at]) != 0x02) return false;
  const std::size_t length = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  if (length < 1 || length > 33 || at + length > der.size()) return false;
  const auto first = static_cast<unsigned char>(der[at]);
  if (first & 0x80) return false;  // negative
  if (first == 0x00) {
    // A leading zero is allowed only to keep the next byte's high bit from reading as a sign.
    if (length == 1 || !(static_cast<unsigned char>(der[at + 1]) & 0x80)) return false;
  }
  at += length;
  return true;
}

}  // namespace

std::optional<std::string> sha256(std::string_view bytes) {
  const DropErrorsQueuedHere errors;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(md), length);
}

std::optional<std::string> randomBytes(std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  std::string out(count, '\0');
  if (count == 0) return out;
  const DropErrorsQueuedHere errors;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<P256PublicKey> P256PublicKey::fromX963(std::string_view point) {
  // Only the uncompressed form: OpenSSL would also take the compressed and hybrid ones.
  if (point.size() != kPointSize || static_cast<unsigned char>(point[0]) != 0x04) {
    return std::nullopt;
  }
  const DropErrorsQueuedHere errors;
  ParamBuild build(OSSL_PARAM_BLD_new());
  if (!build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) !=
          1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1) {
    return std::nullopt;
  }
  Params params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtx make(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !make || EVP_PKEY_fromdata_init(make.get()) != 1) return std::nullopt;
  auto handle = std::make_shared<Handle>();
  if (EVP_PKEY_fromdata(make.get(), &handle->key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 ||
      handle->key == nullptr) {
    return std::nullopt;
  }
  // The point must lie on the curve (and not be the point at infinity), checked once more on the
  // finished key rather than trusted to the import.
  PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, handle->key, nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) return std::nullopt;
  if (encoded_point(handle->key) != point) return std::nullopt;
  handle->spki = spki_der(handle->key, point);
  return P256PublicKey(std::string(point), std::move(handle));
}

const std::string& P256PublicKey::spkiDer() const { return handle_->spki; }

bool P256PublicKey::verify(std::string_view message, std::string_view signature) const {
  if (!isMinimalDerSignature(signature)) return false;
  const DropErrorsQueuedHere errors;
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, handle_->key) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), bytes_of(signature), signature.size(), bytes_of(message),
                          message.size()) == 1;
}

bool isMinimalDerSignature(std::string_view signature) {
  // A P-256 signature's content is at most 2 * (2 + 33) = 70 bytes, so its minimal length is
  // always the one-byte form; a long form is refused outright.
  if (signature.size() < 2 || static_cast<unsigned char>(signature[0]) != 0x30) return false;
  const std::size_t length = static_cast<unsigned char>(signature[1]);
  if (length >= 0x80 || 2 + length != signature.size()) return false;
  std::size_t at = 2;
  return read_der_integer(signature, at) && read_der_integer(signature, at) &&
         at == signature.size();
}

}  // namespace mox::Crypto
