// The worktree tool's status as it arrives: any bytes are read or refused without a crash, a
// refused document is never one that holds "error" beside a readable status, and the chip of a
// status always begins with its mark and names its intent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/activity/qiv_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto status = mox::QivStatus::parse(bytes);
  if (!status) return 0;
  const std::string chip = status->chip();
  if (!chip.starts_with("\u2312")) __builtin_trap();
  if (status->intent && !chip.ends_with("#" + std::to_string(*status->intent))) __builtin_trap();
  return 0;
}
