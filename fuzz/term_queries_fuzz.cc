// The replay's query filter reads whatever a session printed. Whatever the bytes and wherever the
// replay begins: the result is the replay with bytes deleted (never longer, never reordered),
// filtering it again changes nothing (it holds no query, and no deletion made one), the replay
// from a later start is a suffix of the replay from an earlier one (what goes does not depend on
// where the replay begins), and output without ESC passes whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "rude/term_queries.h"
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
  const auto b = in.ConsumeIntegral<std::uint16_t>();
  const std::string kept = in.ConsumeRemainingBytesAsString();
  std::size_t early = a % (kept.size() + 1);
  std::size_t late = b % (kept.size() + 1);
  if (late < early) std::swap(early, late);

  const std::string_view replay = std::string_view(kept).substr(early);
  const std::string out = ovix::strip_terminal_queries(kept, early);
  check(out.size() <= replay.size());
  check(is_subsequence(out, replay));
  check(ovix::strip_terminal_queries(out) == out);
  if (replay.find('\x1b') == std::string_view::npos && kept.find('\x1b') == std::string::npos) {
    check(out == replay);
  }
  const std::string later = ovix::strip_terminal_queries(kept, late);
  check(out.ends_with(later));
  return 0;
}
