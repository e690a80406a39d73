// The output `attach` relays arrives in reads cut anywhere. Whatever the bytes and wherever the
// reads end, following them in pieces leaves the modes as following them whole does, and the
// count of keyboard pushes within its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rude/screen_modes.h"
#include "split_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();

  ovix::ScreenModeTracker whole;
  ovix::track_screen_modes(whole, stream);
  check(whole.modes.keyboard_pushes <= ovix::kMaxKeyboardPushes);

  ovix::ScreenModeTracker split;
  for (std::string_view read : split_reads(stream, sizes)) {
    const std::string copy(read);  // gone once read, as a socket read's buffer is reused
    ovix::track_screen_modes(split, copy);
  }
  check(split.modes == whole.modes);
  check(split.tokens.state() == whole.tokens.state());
  return 0;
}
