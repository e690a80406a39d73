// The one set of accessors for JSON that came from outside (a request, a session record, a mark,
// a reply, another tool's files): each answers "nothing" for a value that is not an object, a
// missing key or a value of another type, and never throws. Callers decide what nothing means.
// JSON booleans are told apart from numbers: true is no number and 1 is no boolean.
//
// A whole number has three named readings, because readers differ on purpose in what a number
// written with a fraction or beyond 64 bits means:
//   as_int64, int64_field        a JSON integer only (12 reads, 12.0 does not), within 64 bits;
//                                the holder's rule for requests, records and marks
//   integral, integral_field     any number whose value is whole and within 64 bits (12 and 12.0
//                                read, 1e300 does not): an out-of-range count counts as missing
//   whole                        any number whose value is whole, clamped into 64 bits (1e300
//                                gives the largest integer): an outside count that large is
//                                still "a lot", never undefined behaviour
//   truncated                    any number, its fraction dropped (2.9 gives 2), clamped like
//                                whole: for peers that may write a count as a float
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovix::json {

// The text parsed, when it is one JSON object. The lenient reader of json_strict.h: a key given
// twice keeps its last value, and nesting deeper than kMaxDepth is refused.
std::optional<nlohmann::json> parse_object(std::string_view text);

// The value under `key`, or null when `object` is not an object or lacks the key.
const nlohmann::json* field(const nlohmann::json& object, std::string_view key);

// The value under `key` unless it is the JSON null: for readers to which a member written null
// is the same as one left out.
const nlohmann::json* non_null_field(const nlohmann::json& object, std::string_view key);

// The value under `key` when it is a string / an object / an array; otherwise null.
const std::string* text_field(const nlohmann::json& object, std::string_view key);
const nlohmann::json* object_field(const nlohmann::json& object, std::string_view key);
const nlohmann::json* array_field(const nlohmann::json& object, std::string_view key);

// The value under `key` when it is an array of objects (see is_list_of_objects); otherwise null.
const nlohmann::json* list_of_objects(const nlohmann::json& object, std::string_view key);

// The text under `key` as a copy, when it is a string.
std::optional<std::string> text(const nlohmann::json& object, std::string_view key);

// The text under `key`, or `fallback` / "" when it is not a string.
std::string text_or(const nlohmann::json& object, std::string_view key, std::string_view fallback);
std::string text_or_empty(const nlohmann::json& object, std::string_view key);

// The value as texts when it is an array of strings only (the empty array is one); nothing for
// any other value, an array holding anything but strings included.
std::optional<std::vector<std::string>> as_text_list(const nlohmann::json& value);

// as_text_list of the value under `key`.
std::optional<std::vector<std::string>> text_list(const nlohmann::json& object,
                                                  std::string_view key);

// Whether the value under `key` is a text that is not empty.
bool has_text(const nlohmann::json& object, std::string_view key);

// Whether the value under `key` is exactly the text `text`.
bool field_is(const nlohmann::json& object, std::string_view key, std::string_view text);

// Whether the value under `key` is the boolean true (a missing key, false or any other type is
// not).
bool is_true(const nlohmann::json& object, std::string_view key);

// The value under `key` when it is a boolean.
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);

// A number as a double; nothing for any other value, booleans included.
std::optional<double> number(const nlohmann::json& value);

// number of the value under `key`.
std::optional<double> number_field(const nlohmann::json& object, std::string_view key);

// The value as a signed 64-bit integer when it is a JSON integer that fits one (a number written
// with a fraction or an exponent is not an integer, even when its value is whole).
std::optional<std::int64_t> as_int64(const nlohmann::json& value);

// The value as an unsigned 64-bit integer when it is a JSON integer of at least 0 ("-0" counts);
// nothing for a negative integer, a number with a fraction or exponent, or any other value.
std::optional<std::uint64_t> as_uint64(const nlohmann::json& value);

// as_int64 of the value under `key`.
std::optional<std::int64_t> int64_field(const nlohmann::json& object, std::string_view key);

// A number whose value is a whole number within the signed 64-bit range (12 and 12.0 both read);
// nothing for any other value, booleans included.
std::optional<std::int64_t> integral(const nlohmann::json& value);

// integral of the value under `key`.
std::optional<std::int64_t> integral_field(const nlohmann::json& object, std::string_view key);

// A number whose value is a whole number, clamped into the signed 64-bit range; nothing for a
// fraction or any other value, booleans included.
std::optional<std::int64_t> whole(const nlohmann::json& value);

// A number truncated toward zero (-2.9 gives -2), clamped into the signed 64-bit range (NaN gives
// 0); nothing for any other value, booleans included.
std::optional<std::int64_t> truncated(const nlohmann::json& value);

// Whether the value is an array whose elements are all objects ("a list of objects"; the empty
// array is one).
bool is_list_of_objects(const nlohmann::json& value);

}  // namespace ovix::json
