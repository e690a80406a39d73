// The replay reads whatever a session printed, kept in a ring written in reads of any size.
// Whatever the bytes, the ring's size and the reads: the ring's replay is the one of its kept
// bytes with everything before them read whole; replaying the replay changes nothing (it holds
// nothing to leave out and begins outside any sequence); a terminal that reads it is left in
// the modes the whole output left it in (but a mode that answers when set, and colours); and
// output of text and the controls that draw passes whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hold/holder/scrollback.h"
#include "rude/replay_filter.h"
#include "split_reads.h"

namespace {

ovix::TermModes kept_in_state(std::string_view bytes) {
  ovix::TermModeTracker tracker;
  ovix::track_term_modes(tracker, bytes);
  ovix::TermModes m = tracker.modes;
  std::erase_if(m.dec, [](std::uint16_t mode) { return ovix::dec_answers_when_set(mode); });
  m.palette = false;
  m.dynamic_colours = 0;
  return m;
}

bool draws_only(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && (b < 0x08 || b > 0x0D);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t ring_size = in.ConsumeIntegralInRange<std::size_t>(1, 4096);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();

  ovix::Scrollback ring(ring_size);
  for (std::string_view read : split_reads(stream, sizes)) {
    const std::string copy(read);  // gone once read, as the holder's read buffer is reused
    ring.append(copy);
  }
  const std::size_t from = stream.size() - std::min(stream.size(), ring_size);
  const std::string out = ring.replay();
  check(out == ovix::filter_replay(stream, from));
  check(ovix::filter_replay(out) == out);

  ovix::TermModeTracker whole;
  ovix::track_term_modes(whole, stream);
  if (whole.modes.dec.size() < ovix::kMaxModes) check(kept_in_state(out) == kept_in_state(stream));

  if (draws_only(stream)) {
    std::size_t begins = from;
    while (begins < stream.size() && (static_cast<unsigned char>(stream[begins]) & 0xC0) == 0x80) {
      ++begins;
    }
    check(out == stream.substr(begins));
  }
  return 0;
}
