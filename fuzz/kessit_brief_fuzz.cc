// The coverage and test tool's brief as it arrives: any bytes are read or refused without a
// crash, and every entry read stands for an object of its own in the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/activity/kessit_brief.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto brief = mox::KessitBrief::parse(bytes);
  if (!brief) return 0;
  // Each entry was an object of at least two bytes, "{}".
  const std::size_t entries = brief->workingSet.size() + brief->slow.size() + brief->warnings.size();
  if (entries * 2 > size) __builtin_trap();
  return 0;
}
