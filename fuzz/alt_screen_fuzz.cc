// The output `attach` relays arrives in reads cut anywhere. Whatever the bytes and wherever the
// reads end, following them in pieces leaves the tracker as following them whole does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hold/verbs/alt_screen.h"
#include "split_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();

  ovix::AltScreenTracker whole;
  ovix::alt_screen_scan(whole, stream);
  check(whole.param <= 100000);

  ovix::AltScreenTracker split;
  for (std::string_view read : split_reads(stream, sizes)) ovix::alt_screen_scan(split, read);
  check(split == whole);
  return 0;
}
