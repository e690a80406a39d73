// Redaction of arbitrary text: the fast scrub (literal filters, chosen starts, linear-time
// patterns) gives exactly what plain ICU matching of each pattern over the whole text gives, and
// a secret planted in the text never survives it, nor its first characters in a text cut short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/transcript/secret_scrub.h"
#include "follow_fuzz_support.h"

using follow_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Plain ICU matching can be slow on long hostile runs; the comparison keeps to short texts.
  if (size <= 4096) {
    check(mox::SecretScrub::scrub(input) == mox::SecretScrub::reference(input));
  }
  const auto& secrets = follow_fuzz::secrets();
  const std::string& secret = secrets[size == 0 ? 0 : data[0] % secrets.size()];
  const std::string half = input.substr(0, size / 2);
  const auto scrubbed = mox::SecretScrub::scrub(half + " " + secret + " " + input.substr(size / 2));
  check(scrubbed.text.find(secret) == std::string::npos);
  check(scrubbed.count >= 1);

  // A text cut short inside a secret: the cut moves back before it (or what is left of the
  // secret is whole enough to be redacted), so its first characters never go out. The first
  // twelve say what the secret is ("postgres://a"; a bare "postgres:" is no secret's start yet).
  const std::size_t k = 12 + (size == 0 ? 0 : data[size - 1] % (secret.size() - 12));
  const std::string fragment = secret.substr(0, k);
  const std::string head = input + " " + fragment;
  const std::size_t cut = mox::SecretScrub::safeCut(head);
  check(cut <= head.size());
  if (input.find(fragment) == std::string::npos) {
    check(mox::SecretScrub::scrub(head.substr(0, cut)).text.find(fragment) == std::string::npos);
  }
  return 0;
}
