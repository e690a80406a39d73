#include "core/sessions/json_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common/saturating.h"

namespace mox::json_values {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> integral(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const std::uint64_t n = value->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(n, kMax));
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  const double d = value->get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  return saturating_int(d);
}

}  // namespace mox::json_values
