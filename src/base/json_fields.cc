#include "base/json_fields.h"

#include <limits>

namespace ovix::json {

const nlohmann::json* field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  if (!value || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

std::string text_or_empty(const nlohmann::json& object, std::string_view key) {
  const std::string* text = text_field(object, key);
  return text ? *text : std::string();
}

std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value ? as_int64(*value) : std::nullopt;
}

bool field_is(const nlohmann::json& object, std::string_view key, std::string_view text) {
  const std::string* value = text_field(object, key);
  return value && *value == text;
}

}  // namespace ovix::json
