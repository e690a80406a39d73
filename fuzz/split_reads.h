// Bytes from a peer or a terminal arrive in reads of any size. A target that checks that reading
// in pieces gives what reading whole does takes the places to cut from the end of the fuzzer's
// input (read_sizes, before the stream is taken from the rest) and cuts the stream there.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string_view>
#include <vector>

// One to eight sizes of reads.
inline std::vector<std::size_t> read_sizes(FuzzedDataProvider& in) {
  std::vector<std::size_t> sizes;
  const int count = in.ConsumeIntegralInRange<int>(1, 8);
  for (int i = 0; i < count; ++i) sizes.push_back(in.ConsumeIntegral<std::uint16_t>());
  return sizes;
}

// `stream` in reads of those sizes, each wrapped to what is left, and a last read of the rest.
inline std::vector<std::string_view> split_reads(std::string_view stream,
                                                 const std::vector<std::size_t>& sizes) {
  std::vector<std::string_view> reads;
  for (std::size_t size : sizes) {
    const std::size_t n = stream.empty() ? 0 : size % (stream.size() + 1);
    reads.push_back(stream.substr(0, n));
    stream.remove_prefix(n);
  }
  reads.push_back(stream);
  return reads;
}
