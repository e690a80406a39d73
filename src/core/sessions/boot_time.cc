/*
 * Cuts the last number out of a boot identity, for a given text or for the running machine.
 */
#include "core/sessions/boot_time.h"

#include "base/boot_id.h"
#include "base/numbers.h"

namespace mox::BootTime {

std::optional<double> fromId(std::string_view bootId) {
  // For "boottime:12.5::" end is 12, the "5", colon is 8 and the slice is "12.5"; an empty text or
  // one of colons alone stops here.
  const std::size_t end = bootId.find_last_not_of(':');
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t colon = bootId.rfind(':', end);
  const std::size_t start = colon == std::string_view::npos ? 0 : colon + 1;
  return ovix::text::parse_double(bootId.substr(start, end + 1 - start));
}

std::optional<double> current() { return fromId(ovix::boot_id()); }

}  // namespace mox::BootTime
