/*
 * Takes typed values out of parsed JSON. The accessors that work by key look it up through field,
 * directly or by way of one another, and then test the type before reading, because nlohmann's get
 * and get_ref throw on a mismatch such as text read as a number. Accessors that return a pointer
 * point into the caller's object, so the result holds only while that object lives and the member
 * is not replaced or removed; the others return copies. The readers for whole numbers differ in
 * what they do with floats and with values beyond 64 bits.
 */
#include "base/json_fields.h"

#include <cmath>
#include <limits>

#include "base/json_strict.h"
#include "base/saturating.h"

namespace ovix::json {

std::optional<nlohmann::json> parse_object(std::string_view text) {
  std::optional<nlohmann::json> parsed = parse_last_wins(text);
  // parse_last_wins accepts any JSON value, so a bare 12 or an array parses well and is turned
  // away here.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

const nlohmann::json* field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const nlohmann::json* non_null_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

const std::string* text_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  if (!value || !value->is_string()) return nullptr;
  // get_ref gives the string held inside the object, so a long text is not copied here.
  return &value->get_ref<const std::string&>();
}

const nlohmann::json* object_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

const nlohmann::json* array_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

const nlohmann::json* list_of_objects(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* list = field(object, key);
  return list != nullptr && is_list_of_objects(*list) ? list : nullptr;
}

std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
  const std::string* value = text_field(object, key);
  return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

std::string text_or(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  const std::string* value = text_field(object, key);
  // A string that is present but empty is returned as it is; the fallback stands in for a missing
  // key or another type.
  return value ? *value : std::string(fallback);
}

std::string text_or_empty(const nlohmann::json& object, std::string_view key) {
  return text_or(object, key, "");
}

std::optional<std::vector<std::string>> as_text_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const nlohmann::json& element : value) {
    // One element of another type discards the whole list: ["a", 1] gives nothing, not ["a"].
    if (!element.is_string()) return std::nullopt;
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> text_list(const nlohmann::json& object,
                                                  std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value ? as_text_list(*value) : std::nullopt;
}

bool has_text(const nlohmann::json& object, std::string_view key) {
  const std::string* value = text_field(object, key);
  return value != nullptr && !value->empty();
}

bool field_is(const nlohmann::json& object, std::string_view key, std::string_view text) {
  const std::string* value = text_field(object, key);
  return value && *value == text;
}

bool is_true(const nlohmann::json& object, std::string_view key) {
  // An empty optional equals neither true nor false, so a missing key or the number 1 compares as
  // false here.
  return boolean(object, key) == true;
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<double> number(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992.
  return value.get<double>();
}

std::optional<double> number_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value == nullptr ? std::nullopt : number(*value);
}

std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
  // This test has to come first, because is_number_integer is also true for unsigned values and
  // reading a large one as signed would turn it negative. 9223372036854775807 passes, one more
  // gives nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_uint64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The reader keeps non-negative integers unsigned; "-0" comes as a signed zero.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value ? as_int64(*value) : std::nullopt;
}

std::optional<std::int64_t> integral(const nlohmann::json& value) {
  // Holds for signed and unsigned integers alike; as_int64 then refuses those above the signed
  // range.
  if (value.is_number_integer()) return as_int64(value);
  if (value.is_number_float()) {
    // The range has to be checked before the cast, since converting a double outside the target's
    // range is undefined behaviour. The lower bound -2^63 fits exactly and is let through, while
    // 12.5 fails because its floor is 12.
    const double d = value.get<double>();
    // 2^63 is the first double beyond the range; every integral double below it fits.
    if (!std::isfinite(d) || d != std::floor(d) || d >= 9223372036854775808.0 ||
        d < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> integral_field(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = field(object, key);
  return value ? integral(*value) : std::nullopt;
}

std::optional<std::int64_t> whole(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      // Here an integer too large is clamped where as_int64 gives nothing: 18446744073709551615
      // becomes 9223372036854775807.
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Infinity equals its own truncation, so without the isfinite test it would count as a whole
    // number.
    if (std::isfinite(d) && d == std::trunc(d)) return saturating_int(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> truncated(const nlohmann::json& value) {
  // Integers have no fraction to drop, so whole does the clamping for them and also answers
  // nothing for values that are not numbers.
  if (!value.is_number_float()) return whole(value);
  return saturating_int(value.get<double>());
}

bool is_list_of_objects(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const nlohmann::json& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}

}  // namespace ovix::json
