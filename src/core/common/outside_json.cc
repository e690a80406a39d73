/*
 * Parses foreign JSON into an object and reads typed members from it; the typed readers share one
 * lookup, which turns a non-object or an absent key into a null pointer, and each then checks the
 * type before it converts.
 */
#include "core/common/outside_json.h"

#include "base/json_strict.h"

namespace mox {
namespace {

// The pointer leads into `object` itself, so it and the results of member_text() and
// member_object() hold only while that value lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<nlohmann::json> outside_object(std::string_view bytes) {
  auto doc = ovix::json::parse_last_wins(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

const std::string* member_text(const nlohmann::json& object, std::string_view key) {
  const auto* m = member(object, key);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

const nlohmann::json* member_object(const nlohmann::json& object, std::string_view key) {
  const auto* m = member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

std::optional<bool> member_bool(const nlohmann::json& object, std::string_view key) {
  const auto* m = member(object, key);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

// Integers are accepted too, but beyond 2^53 the double may be rounded.
std::optional<double> member_number(const nlohmann::json& object, std::string_view key) {
  const auto* m = member(object, key);
  if (m == nullptr || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

bool member_has_text(const nlohmann::json& object, std::string_view key) {
  const std::string* t = member_text(object, key);
  return t != nullptr && !t->empty();
}

}  // namespace mox
