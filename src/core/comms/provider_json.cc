/*
 * Reads single JSON values; the null checks let the result of a failed `field` lookup go straight
 * into a reader, as in num(field(object, key)), and come out as no value.
 */
#include "core/comms/provider_json.h"

#include "base/json_fields.h"

namespace mox::ProviderJSON {

using nlohmann::json;

// `exitOf` casts whatever passes here to a provider's enumeration, so the accepted numbers must
// match that enumeration's values.
bool isProviderExit(int32_t raw) { return raw == 0 || (raw >= 2 && raw <= 5); }

const json* field(const json& object, std::string_view key) {
  return ovix::json::field(object, key);
}

std::optional<double> num(const json* value) {
  if (value == nullptr) return std::nullopt;
  return ovix::json::number(*value);
}

std::optional<int64_t> truncated(const json* value) {
  return value != nullptr ? ovix::json::truncated(*value) : std::nullopt;
}

std::optional<int64_t> integral(const json* value) {
  return value != nullptr ? ovix::json::whole(*value) : std::nullopt;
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

// The list check comes first because get_ref throws on a value of another type. The result points
// into `value`, so the document must outlive it.
const json::array_t* objectList(const json* value) {
  if (value == nullptr || !ovix::json::is_list_of_objects(*value)) return nullptr;
  return &value->get_ref<const json::array_t&>();
}

std::optional<std::vector<std::string>> textList(const json* value) {
  return value != nullptr ? ovix::json::as_text_list(*value) : std::nullopt;
}

}  // namespace mox::ProviderJSON
