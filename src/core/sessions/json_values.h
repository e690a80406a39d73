// Small readers of JSON members shared by the sessions folder's readers of outside answers and
// of the ledger document. JSON booleans are never taken for numbers, nor numbers for booleans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mox::json_values {

// The member `key` of `object`, or nullptr when `object` is no object or has no such key.
const nlohmann::json* member(const nlohmann::json& object, const char* key);

// The member's text when it is a JSON string.
std::optional<std::string> text(const nlohmann::json& object, const char* key);

// A JSON number with no fraction that fits a signed 64-bit integer; nothing for a number with a
// fraction or beyond that range (such a value counts as missing, as a wrong type does), a
// non-number or nullptr.
std::optional<std::int64_t> integral(const nlohmann::json* value);

}  // namespace mox::json_values
