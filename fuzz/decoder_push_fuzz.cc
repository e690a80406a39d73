// Frames from a peer arrive in reads of any size. Whatever the bytes and wherever the reads end:
// decoding in pieces gives the frames of decoding in one push, the frames and the kept tail give
// back the bytes exactly, and the capped push stops at the first over-cap header without ever
// allocating anything near an announced length.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rude/frame.h"
#include "fuzz_check.h"
#include "split_reads.h"

namespace {

constexpr std::uint32_t kCap = 256;

// Largest single allocation made while `watching` is set.
bool watching = false;
std::size_t largest = 0;

void on_malloc(const volatile void*, std::size_t size) {
  if (watching && size > largest) largest = size;
}
void on_free(const volatile void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The split sizes come from the end of the input, the stream is what is left of it.
  const std::vector<std::size_t> sizes = read_sizes(in);
  const std::string stream = in.ConsumeRemainingBytesAsString();
  const std::vector<std::string_view> pieces = split_reads(stream, sizes);

  ovix::FrameDecoder whole_decoder;
  const std::vector<ovix::Frame> whole = ovix::decoder_push(whole_decoder, stream);

  ovix::FrameDecoder split_decoder;
  std::vector<ovix::Frame> split_frames;
  for (std::string_view piece : pieces) {
    for (auto& f : ovix::decoder_push(split_decoder, piece)) split_frames.push_back(std::move(f));
  }
  check(split_frames == whole);
  check(split_decoder.buffer == whole_decoder.buffer);

  // Nothing lost, nothing invented.
  std::string rebuilt;
  for (const auto& f : whole) rebuilt += ovix::encode_frame(f.kind, f.payload).value();
  rebuilt += whole_decoder.buffer;
  check(rebuilt == stream);

  // What the capped push must do: the frames before the first header over the cap, and
  // over_cap once such a header has arrived whole.
  std::size_t expected_frames = 0;
  bool expected_over = false;
  for (std::size_t p = 0; stream.size() - p >= ovix::kFrameHeaderSize;) {
    const auto* b = reinterpret_cast<const unsigned char*>(stream.data() + p);
    const std::uint64_t length = (std::uint64_t{b[1]} << 24) | (b[2] << 16) | (b[3] << 8) | b[4];
    if (length > kCap) {
      expected_over = true;
      break;
    }
    if (stream.size() - p - ovix::kFrameHeaderSize < length) break;
    ++expected_frames;
    p += ovix::kFrameHeaderSize + length;
  }

  ovix::FrameDecoder capped_decoder;
  std::vector<ovix::Frame> capped_frames;
  bool over = false;
  for (std::string_view piece : pieces) {
    largest = 0;
    watching = true;
    ovix::CappedPush result = ovix::decoder_push_capped(capped_decoder, piece, kCap);
    watching = false;
    // Bounded by what this push and the pending frame hold, never by an announced length.
    check(largest <= 16 * (piece.size() + kCap + ovix::kFrameHeaderSize) + 4096);
    check(capped_decoder.buffer.size() < ovix::kFrameHeaderSize + kCap);
    check(!over || (result.over_cap && result.frames.empty()));
    over = over || result.over_cap;
    for (auto& f : result.frames) capped_frames.push_back(std::move(f));
  }
  check(over == expected_over);
  check(capped_frames.size() == expected_frames);
  check(std::equal(capped_frames.begin(), capped_frames.end(), whole.begin()));
  return 0;
}
