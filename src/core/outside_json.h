// Reading JSON that outside tools wrote (transcripts, session files, event logs), the library's
// way: reading never fails on the document, and a value counts only when it has the JSON type
// the rule expects; otherwise the rule's default applies. Booleans are told apart from numbers:
// true is no number and 1 is no boolean.
//
// Texts are parsed with the strict reader of base/json_strict.h in its lenient mode: a key given
// twice keeps its last value, and nesting deeper than 128 is refused (what a writer or comparer
// would have to walk recursively). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox::outside {

using Json = nlohmann::json;

// The text parsed, when it is one JSON object.
std::optional<Json> object(std::string_view text);

// The member `key` of `value` when `value` is an object holding it; otherwise null.
const Json* member(const Json& value, std::string_view key);

// The member when it is a string / an object / an array; otherwise null.
const std::string* string(const Json& value, std::string_view key);
const Json* object_member(const Json& value, std::string_view key);
const Json* array_member(const Json& value, std::string_view key);

// Whether the member is the boolean true (a missing key, false or any other type is not).
bool is_true(const Json& value, std::string_view key);

// The member when it is a boolean / a number; nothing for a missing key or another type.
std::optional<bool> boolean(const Json& value, std::string_view key);
std::optional<double> number_member(const Json& value, std::string_view key);

// Whether the member is a text that is not empty.
bool has_text(const Json& value, std::string_view key);

// A number whose value is a whole number within the signed 64-bit range (12 and 12.0 both
// read); nothing for any other value, booleans included.
std::optional<std::int64_t> integral(const Json& value);

// A number whose value is a whole number, clamped into the signed 64-bit range (1e300 gives the
// largest integer: an outside count that large is still "a lot", never undefined behaviour);
// nothing for a fraction or any other value, booleans included.
std::optional<std::int64_t> whole(const Json& value);

// A number as a double; nothing for any other value, booleans included.
std::optional<double> number(const Json& value);

// Whether the value is an array whose elements are all objects ("a list of objects"; the empty
// array is one).
bool is_list_of_objects(const Json& value);

}  // namespace mox::outside
