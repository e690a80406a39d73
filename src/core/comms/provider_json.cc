#include "core/comms/provider_json.h"

#include <cmath>
#include <limits>

#include "base/json_fields.h"
#include "base/saturating.h"

namespace mox::ProviderJSON {

using nlohmann::json;

bool isProviderExit(int32_t raw) { return raw == 0 || (raw >= 2 && raw <= 5); }

const json* field(const json& object, std::string_view key) {
  return ovix::json::field(object, key);
}

std::optional<double> num(const json* value) {
  if (value == nullptr) return std::nullopt;
  return ovix::json::number(*value);
}

// Integers are taken exactly as written; only a value beyond the 64-bit range is clamped.
static std::optional<int64_t> exact_integer(const json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

std::optional<int64_t> truncated(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (auto n = exact_integer(*value)) return n;
  return ovix::saturating_int(value->get<double>());
}

std::optional<int64_t> integral(const json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (auto n = exact_integer(*value)) return n;
  const double d = value->get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  return ovix::saturating_int(d);
}

std::optional<std::string> text(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> boolean(const json* value) {
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

const json* objectValue(const json* value) {
  return value != nullptr && value->is_object() ? value : nullptr;
}

const json::array_t* objectList(const json* value) {
  if (value == nullptr || !ovix::json::is_list_of_objects(*value)) return nullptr;
  return &value->get_ref<const json::array_t&>();
}

std::optional<std::vector<std::string>> textList(const json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json& item : value->get_ref<const json::array_t&>()) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace mox::ProviderJSON
