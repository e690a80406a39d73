// Many connections' bytes, interleaved in reads of any size, through the loop's own reading of a
// viewer (the frame cap, the bound on partial frames of all connections together, the frames'
// handling). Whatever arrives, what the holder keeps of partial frames stays within its bound
// (set small here), viewer numbers stay unique and the window stays within its range.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "holder_fuzz_support.h"
#include "hold/holder/holder_loop.h"

namespace {

constexpr int kConnections = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using holder_fuzz::check;
  FuzzedDataProvider input(data, size);
  ovix::HolderState state;
  holder_fuzz::prepare(state);
  state.bounds.frame_cap = 4096;
  state.bounds.partial_total = 16384;

  std::vector<int> peers;
  for (int i = 0; i < kConnections; ++i) peers.push_back(holder_fuzz::add_viewer(state));

  std::vector<char> buffer(65536);
  while (input.remaining_bytes() > 0 && !state.finished) {
    const int who = input.ConsumeIntegralInRange(0, kConnections - 1);
    const std::string bytes = input.ConsumeRandomLengthString(8192);
    if (bytes.empty() || !state.find_viewer(static_cast<std::uint32_t>(who + 1))) continue;
    if (::write(peers[static_cast<std::size_t>(who)], bytes.data(), bytes.size()) <= 0) continue;
    ovix::read_viewer(state, static_cast<std::uint32_t>(who + 1), buffer);
    holder_fuzz::drain(peers);

    std::size_t partial = 0;
    for (const ovix::Viewer& v : state.viewers) partial += v.decoder.buffer.capacity();
    check(partial <= state.bounds.partial_total);
    holder_fuzz::check_viewers(state);
  }
  holder_fuzz::close_all(state, peers);
  return 0;
}
