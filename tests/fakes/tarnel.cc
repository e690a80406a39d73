// Stand-in for the key-store tool where the approval scheme meets it: `tarnel approve --domain
// <label> --stdin` reads a record on standard input and answers with a signature by a device key,
// as one JSON object on standard output:
//   {"domain":"<label>","key_id":"<hex SHA-256 of the key's DER>","record_sha256":"<hex>",
//    "sig":"<Base64 of the DER ECDSA P-256 signature over label, line feed, record>","v":1}
// Refusals are status 11, denials 12, each with a reason on standard error; any other first
// argument is refused as an unknown subcommand (status 2).
//
//   OVIX_FAKE_TARNEL_KEY    PEM file of the signing key (default: the test key beside this file)
//   OVIX_FAKE_TARNEL_INPUT  file that receives exactly the bytes read on standard input
//   OVIX_FAKE_TARNEL_MODE   how it answers instead of signing plainly:
//     refused, refused-quiet    status 11 with a reason / with nothing on standard error
//     denied, denied-quiet      status 12 likewise
//     old                       status 2, "unrecognized subcommand" (a tool without approve)
//     usage                     status 2 with another reason
//     silent-fail               status 5, nothing printed
//     garbage                   status 0, an answer that is not JSON
//     wrong-domain              the answer's domain differs from the label in its last character
//     v2, no-sig                the answer's v is 2 / the answer has no sig
//     untrusted                 signs with a fresh key that nobody trusts
//     record-only               signs the record bytes alone, without the label and line feed
//     upper-digest              record_sha256 in upper-case digits
//     raw-sig                   the signature as raw r and s (64 bytes), not DER
//     loose-der                 the signature's r with a needless leading zero byte (not minimal)
//     no-read                   exits with status 12 at once, without reading its input
//     edit-allowlist            before answering, moves OVIX_FAKE_TARNEL_EDIT_FROM over
//                               OVIX_FAKE_TARNEL_EDIT_TO (the allowlist edited while the
//                               operator approves), then signs
//     hang                      reads its input, ignores SIGTERM and never answers
//     signal                    reads its input, then dies by OVIX_FAKE_TARNEL_SIGNAL (default 12)
//     replay                    answers with the answer it saved in OVIX_FAKE_TARNEL_ANSWER
//                               (every answer that signs is saved there when it is set)
//
// Saving a secret: `tarnel set <NAME>` reads the value on standard input, keeps it in
// OVIX_FAKE_TARNEL_INPUT, writes its own environment (one NAME=value a line) to
// OVIX_FAKE_TARNEL_ENV when that is set, prints "saved <NAME>" and exits 0. Modes:
//     no-read                   exits 0 at once, without reading its input
//     echo                      prints "saved <NAME>: <the value>" (a tool that echoes secrets)
//     stall                     never reads, waits until a signal ends it
//     set-fail                  exits 3 with "tarnel: <NAME>: keychain locked"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "test_paths.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

[[noreturn]] void fail(int status, std::string_view message) {
  if (!message.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(status);
}

std::string read_stdin() {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0) fail(70, "tarnel: cannot read standard input");
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string hex(const unsigned char* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr) != 1) {
    fail(70, "tarnel: digest failed");
  }
  return hex(md, n);
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key load_key() {
  std::string path = env("OVIX_FAKE_TARNEL_KEY");
  if (path.empty()) path = ovix::test::source_dir() + "/tests/fakes/tarnel_test_key.pem";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) fail(70, "tarnel: no key at " + path);
  Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::fclose(f);
  if (!key) fail(70, "tarnel: unreadable key at " + path);
  return key;
}

Key fresh_key() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) fail(70, "tarnel: cannot make a key");
  return key;
}

std::string key_id(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  if (n <= 0) fail(70, "tarnel: cannot encode the key");
  std::string id = sha256_hex(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)));
  OPENSSL_free(der);
  return id;
}

std::string sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    fail(70, "tarnel: cannot sign");
  }
  std::string sig(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    fail(70, "tarnel: cannot sign");
  }
  sig.resize(length);
  return sig;
}

// The numbers r and s of a DER signature, 32 bytes each.
std::pair<std::string, std::string> r_and_s(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (sig == nullptr) fail(70, "tarnel: cannot read its own signature");
  std::string r(32, '\0');
  std::string s(32, '\0');
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(r.data()), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(s.data()), 32);
  ECDSA_SIG_free(sig);
  return {r, s};
}

// A DER INTEGER of a 32-byte unsigned number, minimal unless `pad` asks for one needless zero.
std::string der_integer(std::string value, bool pad) {
  while (value.size() > 1 && value[0] == '\0' && !(static_cast<unsigned char>(value[1]) & 0x80)) {
    value.erase(0, 1);
  }
  if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(0, 1, '\0');
  if (pad) value.insert(0, 1, '\0');
  return std::string{'\x02', static_cast<char>(value.size())} + value;
}

}  // namespace

extern char** environ;

void keep(const std::string& path, std::string_view bytes) {
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    fail(70, "tarnel: cannot keep " + path);
  }
  std::fclose(f);
}

int set(const std::string& mode, const std::string& name) {
  std::string environment;
  for (char** e = environ; *e != nullptr; ++e) environment += std::string(*e) + "\n";
  keep(env("OVIX_FAKE_TARNEL_ENV"), environment);
  if (mode == "no-read") return 0;
  if (mode == "stall") {
    for (;;) ::pause();
  }
  const std::string value = read_stdin();
  keep(env("OVIX_FAKE_TARNEL_INPUT"), value);
  if (mode == "set-fail") fail(3, "tarnel: " + name + ": keychain locked");
  if (mode == "echo") {
    std::printf("saved %s: %s\n", name.c_str(), value.c_str());
  } else {
    std::printf("saved %s\n", name.c_str());
  }
  return 0;
}

int main(int argc, char** argv) {
  const std::string mode = env("OVIX_FAKE_TARNEL_MODE");
  if (argc == 3 && std::string_view(argv[1]) == "set") return set(mode, argv[2]);
  if (argc < 2 || std::string_view(argv[1]) != "approve" || mode == "old") {
    fail(2, std::string("error: unrecognized subcommand '") + (argc < 2 ? "" : argv[1]) + "'");
  }
  if (argc != 5 || std::string_view(argv[2]) != "--domain" || std::string_view(argv[4]) != "--stdin") {
    fail(2, "error: approve needs --domain <label> --stdin");
  }
  const std::string domain = argv[3];
  if (mode == "no-read") fail(12, "");
  if (mode == "usage") fail(2, "error: unexpected argument '--stdin' found");

  const std::string input = read_stdin();
  keep(env("OVIX_FAKE_TARNEL_INPUT"), input);
  if (mode == "replay") {
    FILE* f = std::fopen(env("OVIX_FAKE_TARNEL_ANSWER").c_str(), "rb");
    if (f == nullptr) fail(70, "tarnel: no saved answer");
    char buffer[4096];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    std::fwrite(buffer, 1, n, stdout);
    return 0;
  }

  if (mode == "refused") fail(11, "  REFUSED: no enrolled device answered  ");
  if (mode == "refused-quiet") fail(11, "");
  if (mode == "denied") fail(12, "the operator declined on the phone\n");
  if (mode == "denied-quiet") fail(12, "");
  if (mode == "silent-fail") fail(5, "");
  if (mode == "garbage") {
    std::printf("signed, probably\n");
    return 0;
  }
  if (mode == "hang") {
    std::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  if (mode == "signal") {
    const std::string number = env("OVIX_FAKE_TARNEL_SIGNAL");
    const int sig = number.empty() ? SIGUSR2 : std::atoi(number.c_str());
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    fail(70, "tarnel: the signal did not end it");
  }
  if (mode == "edit-allowlist") {
    const std::string from = env("OVIX_FAKE_TARNEL_EDIT_FROM");
    const std::string to = env("OVIX_FAKE_TARNEL_EDIT_TO");
    if (std::rename(from.c_str(), to.c_str()) != 0) fail(70, "tarnel: cannot edit the allowlist");
  }

  Key key = mode == "untrusted" ? fresh_key() : load_key();
  const std::string message = mode == "record-only" ? input : domain + "\n" + input;
  std::string sig = sign(key.get(), message);
  if (mode == "raw-sig" || mode == "loose-der") {
    const auto [r, s] = r_and_s(sig);
    if (mode == "raw-sig") {
      sig = r + s;
    } else {
      const std::string body = der_integer(r, true) + der_integer(s, false);
      sig = std::string{'\x30', static_cast<char>(body.size())} + body;
    }
  }
  std::string digest = sha256_hex(input);
  if (mode == "upper-digest") {
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string shown_domain = domain;
  if (mode == "wrong-domain" && !shown_domain.empty()) shown_domain.back() = shown_domain.back() == 'x' ? 'y' : 'x';

  std::string out = "{\"domain\":\"" + shown_domain + "\",\"key_id\":\"" + key_id(key.get()) +
                    "\",\"record_sha256\":\"" + digest + "\"";
  if (mode != "no-sig") out += ",\"sig\":\"" + base64(sig) + "\"";
  out += mode == "v2" ? ",\"v\":2}\n" : ",\"v\":1}\n";
  keep(env("OVIX_FAKE_TARNEL_ANSWER"), out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
