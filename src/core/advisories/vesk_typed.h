// Strict reading of the advisory tool's documents into typed records. The tool's status, watch,
// fix and lookup documents are trusted only whole: one value of the wrong JSON type anywhere
// makes the whole document unreadable, so a reader stops at the first violation and answers
// false. A key that is missing or holds null reads as absent; keys a record does not name are
// never looked at.
//
// JSON types: a text is a string; an integer (and a time point) is a number whose value is
// integral and fits the signed 64-bit range (5 and 5.0 both read, 5.5 does not); a boolean is
// true or false, never a number; a list is an array whose every element reads; a map is an
// object whose every value reads.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace mox::Vesk::typed {

using Json = nlohmann::json;

// The bytes as one JSON document whose top level is an object.
std::optional<Json> document(std::string_view bytes);

// Optional fields: `out` is set (or left absent for a missing key or null); false when the
// value is present with another type.
bool text(const Json& object, std::string_view key, std::optional<std::string>& out);
bool integer(const Json& object, std::string_view key, std::optional<std::int64_t>& out);
bool boolean(const Json& object, std::string_view key, std::optional<bool>& out);
bool texts(const Json& object, std::string_view key,
           std::optional<std::vector<std::string>>& out);
bool text_map(const Json& object, std::string_view key,
              std::optional<std::map<std::string, std::string>>& out);
bool integer_map(const Json& object, std::string_view key,
                 std::optional<std::map<std::string, std::int64_t>>& out);

// A required text: false when the key is missing, null or not a string.
bool required_text(const Json& object, std::string_view key, std::string& out);

// An optional record read by `read` (a function from const Json& to std::optional<T>, which
// itself refuses anything but an object).
template <typename T, typename Read>
bool record(const Json& object, std::string_view key, std::optional<T>& out, Read read) {
  out.reset();
  const Json* v = ovix::json::non_null_field(object, key);
  if (v == nullptr) return true;
  out = read(*v);
  return out.has_value();
}

// The elements of an array read one by one; nothing when `value` is not an array or one
// element does not read.
template <typename T, typename Read>
std::optional<std::vector<T>> list_of(const Json& value, Read read) {
  if (!value.is_array()) return std::nullopt;
  std::vector<T> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    std::optional<T> item = read(element);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

// An optional list of records.
template <typename T, typename Read>
bool list(const Json& object, std::string_view key, std::optional<std::vector<T>>& out,
          Read read) {
  out.reset();
  const Json* v = ovix::json::non_null_field(object, key);
  if (v == nullptr) return true;
  out = list_of<T>(*v, read);
  return out.has_value();
}

// A required list of records.
template <typename T, typename Read>
bool required_list(const Json& object, std::string_view key, std::vector<T>& out, Read read) {
  const Json* v = ovix::json::non_null_field(object, key);
  if (v == nullptr) return false;
  std::optional<std::vector<T>> items = list_of<T>(*v, read);
  if (!items) return false;
  out = std::move(*items);
  return true;
}

// An optional map from text to records.
template <typename T, typename Read>
bool map(const Json& object, std::string_view key, std::optional<std::map<std::string, T>>& out,
         Read read) {
  out.reset();
  const Json* v = ovix::json::non_null_field(object, key);
  if (v == nullptr) return true;
  if (!v->is_object()) return false;
  std::map<std::string, T> items;
  for (const auto& [name, element] : v->items()) {
    std::optional<T> item = read(element);
    if (!item) return false;
    items.emplace(name, std::move(*item));
  }
  out = std::move(items);
  return true;
}

}  // namespace mox::Vesk::typed
