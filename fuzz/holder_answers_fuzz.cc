// What the library reads of the holder's output: the recoverable rows of
// `list --recoverable --json`, the answers of `recover` and `dismiss`, and a session record's
// liveness. Any bytes must give a value, never a crash; the first byte picks the exit status.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/sessions/holder_recovery.h"
#include "core/sessions/recovery_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mox::HolderRecovery;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto got = rows(bytes);
  if (got) {
    const Merged merged = merge({}, {}, got, 1714000000, 3600);
    if (merged.restart.size() > merged.all.size()) __builtin_trap();
    for (const Row& row : *got) {
      (void)entry(row);
      (void)mox::HolderRecovery::row(std::string(holdPrefix) + row.id, got);
    }
  }

  const std::int32_t exit = size > 0 ? static_cast<std::int8_t>(data[0]) : 0;
  (void)line(outcome(exit, size > 0 ? bytes.substr(1) : bytes));

  const nlohmann::json record = nlohmann::json::parse(bytes, nullptr, false);
  if (!record.is_discarded()) {
    (void)holderAlive(record, 1714000000.0, [](std::int64_t pid) {
      // holderAlive never hands the probe a number that names no process.
      if (pid < 2 || pid > INT32_MAX) __builtin_trap();
      return false;
    });
  }
  return 0;
}
