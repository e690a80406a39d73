/*
 * Reads JSON whose shape is not known in advance, treating a missing key or a wrong type as an
 * ordinary answer: null, an empty optional or false. object parses a text, the keyed readers go
 * through member, and a value's type is tested before it is read. The pointers returned lead into
 * the caller's tree, so they must not outlive it.
 */
#include "core/outside_json.h"

#include <cmath>

#include "base/json_strict.h"
#include "base/saturating.h"

namespace mox::outside {

std::optional<Json> object(std::string_view text) {
  auto parsed = ovix::json::parse_last_wins(text);
  // A text that parses to an array or a plain value is refused like one that does not parse.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // A key holding JSON null still gives a pointer; nullptr means there is no such key.
  return it == value.end() ? nullptr : &*it;
}

const std::string* string(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

const Json* object_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

const Json* array_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

bool is_true(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  // Absent and non-boolean members read as false here; boolean keeps them apart from a stored
  // false.
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::optional<bool> boolean(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<double> number_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m == nullptr ? std::nullopt : number(*m);
}

bool has_text(const Json& value, std::string_view key) {
  const std::string* t = string(value, key);
  return t != nullptr && !t->empty();
}

std::optional<std::int64_t> integral(const Json& value) {
  if (value.is_number_integer()) {
    // is_number_integer holds for unsigned values too, so they are checked apart: above INT64_MAX
    // they would not fit the signed result.
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is the first double beyond the range; every integral double below it fits.
    if (!std::isfinite(d) || d != std::floor(d) || d >= 9223372036854775808.0 ||
        d < -9223372036854775808.0) {
      return std::nullopt;
    }
    // Converting an out-of-range double is undefined, so the range test has to come first.
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> whole(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Clamps where integral refuses: for 2^63 this gives INT64_MAX and integral gives nothing.
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 3.0 gives 3 and 3.5 nothing; infinity is refused, not clamped.
    if (std::isfinite(d) && d == std::trunc(d)) return ovix::saturating_int(d);
  }
  return std::nullopt;
}

std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded.
  return value.get<double>();
}

bool is_list_of_objects(const Json& value) {
  if (!value.is_array()) return false;
  for (const Json& element : value) {
    if (!element.is_object()) return false;
  }
  // An empty array also passes.
  return true;
}

std::optional<std::string> text(const Json& value, std::string_view key) {
  const std::string* t = string(value, key);
  // Returns a copy, which may outlive the tree, unlike the pointer from string.
  return t != nullptr ? std::optional<std::string>(*t) : std::nullopt;
}

const Json* list_of_objects(const Json& value, std::string_view key) {
  const Json* list = member(value, key);
  // A single element that is not an object rejects the whole list.
  return list != nullptr && is_list_of_objects(*list) ? list : nullptr;
}

}  // namespace mox::outside
