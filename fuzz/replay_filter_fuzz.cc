// The replay's filter reads whatever a session printed. Whatever the bytes and wherever the
// replay begins: the result is the replay with bytes deleted (never longer, never reordered),
// filtering it again changes nothing (it holds nothing to leave out, no deletion made any, and
// it begins outside any sequence), and output without ESC or ENQ passes whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "rude/replay_filter.h"
#include "fuzz_check.h"

namespace {

bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto a = in.ConsumeIntegral<std::uint16_t>();
  const std::string kept = in.ConsumeRemainingBytesAsString();
  const std::size_t from = a % (kept.size() + 1);

  const std::string_view replay = std::string_view(kept).substr(from);
  const std::string out = ovix::filter_replay(kept, from);
  check(out.size() <= replay.size());
  check(is_subsequence(out, replay));
  check(ovix::filter_replay(out) == out);
  if (kept.find_first_of("\x1b\x05") == std::string::npos) {
    check(out == replay);
  }
  return 0;
}
