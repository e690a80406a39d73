// The output `attach` relays, and the output the holder keeps, arrive in reads cut anywhere.
// Whatever the bytes and wherever the reads end, following them in pieces leaves the state that
// following them whole does, within its bounds; and what sets that state on a terminal at its
// defaults gives it back when read, and what sets it back then leaves nothing set.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rude/term_modes.h"
#include "split_reads.h"

namespace {

ovix::TermModes tracked(std::string_view bytes) {
  ovix::TermModeTracker tracker;
  ovix::track_term_modes(tracker, bytes);
  return tracker.modes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();

  ovix::TermModeTracker whole;
  ovix::track_term_modes(whole, stream);
  const ovix::TermModes& m = whole.modes;
  check(m.keyboard_pushes <= ovix::kMaxKeyboardPushes);
  check(m.dec.size() <= ovix::kMaxModes && m.ansi.size() <= ovix::kMaxModes);

  // In pieces, each read gone once read, and the tracker copied between reads.
  ovix::TermModeTracker split;
  for (std::string_view read : split_reads(stream, sizes)) {
    const std::string copy(read);
    ovix::TermModeTracker next = split.clone();
    split = std::move(next);
    ovix::track_term_modes(split, copy);
  }
  check(split.modes == m);
  check(split.tokens.state() == whole.tokens.state());
  check(split.left_open() == whole.left_open());

  ovix::TermModes settable = m;
  std::erase_if(settable.dec, [](std::uint16_t mode) { return ovix::dec_answers_when_set(mode); });
  settable.palette = false;
  settable.dynamic_colours = 0;
  const std::string setting = ovix::modes_setting(m);
  check(tracked(setting) == settable);
  check(tracked(setting + ovix::modes_resetting(settable)) == ovix::TermModes{});
  return 0;
}
