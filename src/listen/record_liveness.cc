#include "listen/record_liveness.h"

#include <cstdint>

#include "listen/pid.h"

namespace mox {

bool recordIsLive(const nlohmann::json& record, std::string_view thisBoot) {
  if (!record.is_object()) return false;
  if (const auto boot = record.find("boot_id"); boot != record.end()) {
    if (!boot->is_string()) return false;
    const std::string& text = boot->get_ref<const std::string&>();
    if (!text.empty() && !thisBoot.empty() && text != thisBoot) return false;
  }
  const auto pid = record.find("holder_pid");
  if (pid == record.end() || !pid->is_number_integer()) return false;
  // Unsigned values above the signed range are out of any pid's range as well.
  if (pid->is_number_unsigned() && pid->get<std::uint64_t>() > static_cast<std::uint64_t>(Pid::kLargest)) {
    return false;
  }
  return Pid::alive(pid->get<std::int64_t>());
}

}  // namespace mox
