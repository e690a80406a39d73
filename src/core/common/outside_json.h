// Reading JSON that other programs wrote (agent tools' auth files and answers, peers'
// snapshots): untyped objects read with tolerant defaults, where a member of the wrong type
// counts as missing and a JSON boolean is never taken for a number or the reverse.
//
// The text is read with the strict reader's limits (nesting depth, no NUL byte, no byte-order
// mark); a key given twice keeps its last value. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mox {

// The top-level object of `bytes`; nothing when they are not JSON or hold another value.
std::optional<nlohmann::json> outside_object(std::string_view bytes);

// Members of `object` (which may be any value: a non-object has no members). Each answers nothing
// (a null pointer) when the member is missing or of another type.
const std::string* member_text(const nlohmann::json& object, std::string_view key);
const nlohmann::json* member_object(const nlohmann::json& object, std::string_view key);
std::optional<bool> member_bool(const nlohmann::json& object, std::string_view key);
std::optional<double> member_number(const nlohmann::json& object, std::string_view key);

// A member that is text and not empty.
bool member_has_text(const nlohmann::json& object, std::string_view key);

}  // namespace mox
