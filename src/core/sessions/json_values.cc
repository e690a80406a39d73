/*
 * Looks up members of outside JSON without throwing: a missing key or a wrong type comes back as
 * nullptr or nothing.
 */
#include "core/sessions/json_values.h"

#include "core/outside_json.h"

namespace mox::json_values {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // Points into `object`, so it must not be used after that value is gone.
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> integral(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  return outside::integral(*value);
}

}  // namespace mox::json_values
