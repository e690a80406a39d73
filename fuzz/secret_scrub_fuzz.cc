// Redaction of arbitrary text: the fast scrub (literal filters, chosen starts, linear-time
// patterns) gives exactly what plain ICU matching of each pattern over the whole text gives, and
// a secret planted in the text never survives it.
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
  return 0;
}
