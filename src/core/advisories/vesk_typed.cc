/*
 * Strict field readers that a record chains with &&. The returned bool says whether the field is
 * acceptable, not whether it is there; for an optional one, presence shows in out. Single optional
 * values go through scalar, while lists and maps hand a converter for their elements to shared
 * templates.
 */
#include "core/advisories/vesk_typed.h"

#include "base/json_fields.h"

namespace mox::Vesk::typed {

std::optional<Json> document(std::string_view bytes) { return ovix::json::parse_object(bytes); }

namespace {

// The type is tested first because get would throw on another one.
std::optional<std::string> as_text(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

// A scalar field: absent when missing or null, else `convert` must accept the value.
template <typename T, typename Convert>
bool scalar(const Json& object, std::string_view key, std::optional<T>& out, Convert convert) {
  // Clears what out held, so a missing key cannot leave an old value behind.
  out.reset();
  const Json* v = ovix::json::non_null_field(object, key);
  if (v == nullptr) return true;
  // With as_text, "x" gives true, while 7 gives an empty out and false, which makes the caller
  // reject its record.
  out = convert(*v);
  return out.has_value();
}

template <typename T, typename Convert>
bool scalar_map(const Json& object, std::string_view key,
                std::optional<std::map<std::string, T>>& out, Convert convert) {
  return map<T>(object, key, out, convert);
}

}  // namespace

bool text(const Json& object, std::string_view key, std::optional<std::string>& out) {
  return scalar(object, key, out, as_text);
}

bool integer(const Json& object, std::string_view key, std::optional<std::int64_t>& out) {
  return scalar(object, key, out, [](const Json& v) { return ovix::json::integral(v); });
}

bool boolean(const Json& object, std::string_view key, std::optional<bool>& out) {
  // The return type is spelled out because nullopt and bool would not deduce to one type. Numbers
  // are not taken as booleans: 1 fails.
  return scalar(object, key, out, [](const Json& v) -> std::optional<bool> {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
  });
}

bool texts(const Json& object, std::string_view key,
           std::optional<std::vector<std::string>>& out) {
  return list<std::string>(object, key, out, as_text);
}

bool text_map(const Json& object, std::string_view key,
              std::optional<std::map<std::string, std::string>>& out) {
  return scalar_map<std::string>(object, key, out, as_text);
}

bool integer_map(const Json& object, std::string_view key,
                 std::optional<std::map<std::string, std::int64_t>>& out) {
  // The same conversion as in integer, so a map entry and a single field accept the same numbers.
  return scalar_map<std::int64_t>(object, key, out,
                                  [](const Json& v) { return ovix::json::integral(v); });
}

bool required_text(const Json& object, std::string_view key, std::string& out) {
  const Json* v = ovix::json::non_null_field(object, key);
  // Here a missing or null field is a failure too, and out is left as it was; an empty text
  // passes.
  if (v == nullptr || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

}  // namespace mox::Vesk::typed
