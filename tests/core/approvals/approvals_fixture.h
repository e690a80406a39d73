// What the approval tests share: the test key of the fake key-store tool (its public point and
// its key id, both worked out once with the openssl command-line tool, so the library's own
// computation is checked against an outside one), an anchor naming it, a home folder with the
// fake installed where the library looks for it, and a signer for the cases the fake does not
// make.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/whole_file.h"
#include "core/approvals/presence_proof.h"
#include "core/approvals/tarnel_anchor.h"
#include "core/common/runner.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace mox::test {

inline const std::string kTestKeyPem = ovix::test::source_dir() + "/tests/fakes/tarnel_test_key.pem";
inline const std::string kFakeTarnel = ovix::test::build_dir() + "/tests/fakes/tarnel";

// The uncompressed public point of the test key, and the SHA-256 of its DER
// SubjectPublicKeyInfo (`openssl pkey -pubout -outform DER | sha256sum`).
inline constexpr std::string_view kTestPoint =
    "04e0d5693bfa5e0b15c571599dd7e752cc6c0eef48448e2af2902422911bb8805b90354e640992d1db7f4be06526c274b2784e20bbe3c6c3483542780cc7b09902";
inline constexpr std::string_view kTestKeyId =
    "e07657e1d5e4d37e140beb9b3079bcf827aca83d1eebb96f22e3f908cb7d872c";
// The point of another key, whose private half was thrown away: trusted by nobody who matters.
inline constexpr std::string_view kOtherPoint =
    "04d4b56e2dc53fdc410b3a5deaea43fbe9d06c16e9a82cddc97d739c5a5dafdd68e3908c17799878fc3aa1901a32cffdfd593fc869def49290edae560ab084dbe4";

inline std::string anchorText(std::string_view point = kTestPoint) {
  return "tarnel-anchor-v1\nlocal=" + std::string(point) + "\n";
}

inline TarnelAnchor::Keys testKeys() { return *TarnelAnchor::parse(anchorText()); }

inline void writeFile(const std::string& path, std::string_view text, mode_t mode = 0600) {
  if (!ovix::files::write_whole(path, text, {.mode = mode})) std::abort();
}

// A home folder with the fake key-store tool at ~/.local/bin/tarnel.
struct Home {
  ovix::test::TempDir dir;
  std::string path() const { return dir.path(); }
  Home() {
    ::mkdir((dir / ".local").c_str(), 0700);
    ::mkdir((dir / ".local/bin").c_str(), 0700);
    if (::symlink(kFakeTarnel.c_str(), (dir / ".local/bin/tarnel").c_str()) != 0) std::abort();
  }
  // This process's environment with the fake's settings.
  Environment env(std::initializer_list<std::pair<const char*, std::string>> settings = {}) const {
    Environment e = current_environment();
    e["HOME"] = path();
    for (const auto& [k, v] : settings) e[k] = v;
    return e;
  }
};

// Signs with the test key in this process, for signatures the fake does not make.
inline std::string signWithTestKey(std::string_view message) {
  FILE* f = std::fopen(kTestKeyPem.c_str(), "r");
  if (f == nullptr) std::abort();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(f);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  const auto* m = reinterpret_cast<const unsigned char*>(message.data());
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, m, message.size()) != 1) {
    std::abort();
  }
  std::string sig(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length, m,
                     message.size()) != 1) {
    std::abort();
  }
  sig.resize(length);
  return sig;
}

}  // namespace mox::test
