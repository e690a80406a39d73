// The approval check and the consumed-approvals ledger against their floors.
//   Verify/floor            one ECDSA P-256 signature check: the least any authorization costs
//   Authorize/checks        every check of an approval on a ledger of 100 lines, refused at the
//                           last step before anything is written (the grant is gone)
//   Authorize/run/<dir>     a whole authorization that runs: the checks, then the ledger append
//                           and its fsync, with the ledger in /tmp (disk) or /dev/shm (memory)
//   Ledger/read/<lines>     a plain read() of a ledger file of that many lines: the floor
//   Ledger/consumed/<lines> looking one pair up in it (locked read and scan)
//   Ledger/consume/<lines>  consuming a new pair: the look-up, the append and the fsync
// Keys are made fresh for each run of this program; the ledgers are made once and removed at exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include "core/approvals/action_runner.h"
#include "core/approvals/base64.h"
#include "core/approvals/presence_proof.h"

namespace {

using namespace mox;

struct Signer {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), EVP_PKEY_free};

  std::string point() const {
    unsigned char out[65];
    std::size_t n = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), "encoded-pub-key", out, sizeof out, &n) != 1) {
      std::abort();
    }
    return std::string(reinterpret_cast<char*>(out), n);
  }

  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t n = 0;
    const auto* m = reinterpret_cast<const unsigned char*>(message.data());
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &n, m, message.size()) != 1) {
      std::abort();
    }
    std::string sig(n, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n, m,
                       message.size()) != 1) {
      std::abort();
    }
    sig.resize(n);
    return sig;
  }
};

const Signer& signer() {
  static const Signer s;
  return s;
}

TarnelAnchor::Keys keys() {
  TarnelAnchor::Keys k;
  k.emplace("local", *Crypto::P256PublicKey::fromX963(signer().point()));
  return k;
}

const ActionEntry kEntry{"web", "deploy", {"make", "deploy"}};

std::string nonce(std::size_t i) {
  char text[40];
  std::snprintf(text, sizeof text, "%032zx", i);
  return text;
}

PresenceEnvelope envelope(std::size_t i) {
  const ApprovalRecord record{"D1", "ops", "approve", kEntry.sha256(), nonce(i), 1735689600,
                              "studio", *kEntry.summary()};
  const std::string bytes = record.canonical();
  const TarnelAnchor::Keys k = keys();
  return PresenceEnvelope{1, Base64::encode(bytes),
                          Base64::encode(signer().sign(PresenceProof::signedMessage(bytes))),
                          PresenceProof::keyId(k.begin()->second)};
}

// A fresh folder, removed at exit.
std::string scratch(const char* under) {
  std::string tmpl = std::string(under) + "/approvals-bench.XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      for (const auto& d : made) std::filesystem::remove_all(d);
    });
  }
  made.push_back(tmpl);
  return tmpl;
}

// A ledger file of `lines` pairs, written once per size.
std::string ledger_of(std::size_t lines, const char* under = "/tmp") {
  const std::string path = scratch(under) + "/approvals-consumed.jsonl";
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += NonceLedger::line("D" + std::to_string(i), nonce(i));
  }
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
  return path;
}

void VerifyFloor(benchmark::State& state) {
  const auto key = Crypto::P256PublicKey::fromX963(signer().point());
  const std::string message = PresenceProof::signedMessage(
      *Base64::decode(envelope(0).record));
  const std::string sig = signer().sign(message);
  for (auto _ : state) benchmark::DoNotOptimize(key->verify(message, sig));
}
BENCHMARK(VerifyFloor)->Name("Verify/floor");

void AuthorizeChecks(benchmark::State& state) {
  NonceLedger ledger(ledger_of(100));
  const auto presence = envelope(1'000'000);
  const std::vector<ActionEntry> allowlist{kEntry};
  const auto trusted = keys();
  for (auto _ : state) {
    const ActionVerdict v = ActionRunner::authorize("D1", "web", "deploy", presence, allowlist,
                                                    trusted, false, ledger);
    if (!v.refused() || v.refused()->refusal != ActionRefusal::grantGone) std::abort();
  }
}
BENCHMARK(AuthorizeChecks)->Name("Authorize/checks");

void AuthorizeRun(benchmark::State& state, const char* under) {
  NonceLedger ledger(ledger_of(100, under));
  std::vector<std::optional<PresenceEnvelope>> approvals;
  for (std::size_t i = 0; i < 500; ++i) approvals.emplace_back(envelope(1'000'000 + i));
  const std::vector<ActionEntry> allowlist{kEntry};
  const auto trusted = keys();
  std::size_t next = 0;
  for (auto _ : state) {
    const ActionVerdict v = ActionRunner::authorize("D1", "web", "deploy", approvals[next++],
                                                    allowlist, trusted, true, ledger);
    if (!v.ran()) std::abort();
  }
}
BENCHMARK_CAPTURE(AuthorizeRun, disk, "/tmp")->Name("Authorize/run/tmp")->Iterations(500);
BENCHMARK_CAPTURE(AuthorizeRun, shm, "/dev/shm")->Name("Authorize/run/shm")->Iterations(500);

void LedgerRead(benchmark::State& state) {
  const std::string path = ledger_of(static_cast<std::size_t>(state.range(0)));
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(LedgerRead)->Name("Ledger/read")->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);

void LedgerConsumed(benchmark::State& state) {
  NonceLedger ledger(ledger_of(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ledger.consumed("absent", nonce(0)));
}
BENCHMARK(LedgerConsumed)->Name("Ledger/consumed")->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);

void LedgerConsume(benchmark::State& state) {
  NonceLedger ledger(ledger_of(static_cast<std::size_t>(state.range(0))));
  std::size_t i = 0;
  for (auto _ : state) {
    if (!ledger.consume("new", nonce(i++))) std::abort();
  }
}
BENCHMARK(LedgerConsume)->Name("Ledger/consume")->RangeMultiplier(10)->Range(10'000, 1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
