// The one way to take a field out of a JSON object that came from outside (a request, a record,
// a mark, a reply): each accessor answers "nothing" for a value that is not an object, a missing
// key or a value of another type, and never throws. Callers decide what nothing means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ovix::json {

// The value under `key`, or null when `object` is not an object or lacks the key.
const nlohmann::json* field(const nlohmann::json& object, std::string_view key);

// The text under `key`, when it is a string.
const std::string* text_field(const nlohmann::json& object, std::string_view key);

// The text under `key`, or "" when it is not a string.
std::string text_or_empty(const nlohmann::json& object, std::string_view key);

// The value as a signed 64-bit integer when it is a JSON integer that fits one (a number written
// with a fraction or an exponent is not an integer, even when its value is whole).
std::optional<std::int64_t> as_int64(const nlohmann::json& value);

// as_int64 of the value under `key`.
std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key);

// Whether the value under `key` is exactly the text `text`.
bool field_is(const nlohmann::json& object, std::string_view key, std::string_view text);

}  // namespace ovix::json
