// Hexadecimal text of bytes, both ways. Digests, key ids and key bytes are shown as lower-case
// hex; reading accepts either case, since people and other tools write both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix {

// Two lower-case digits per byte.
std::string hex_lower(std::string_view bytes);

// The value of one hex digit (either case), or -1 for any other character.
int hex_value(char c);

// The bytes of an even-length hex text, or nothing when it has an odd length or a non-digit.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace ovix
