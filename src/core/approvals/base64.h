// Standard Base64 (RFC 4648, section 4: the alphabet with "+" and "/", "=" padding, no line
// breaks), as the presence envelope carries its record and signature. Decoding is strict, so one
// text has one reading: the length is a multiple of 4, every character is of the alphabet, "="
// stands only as the last one or two characters, and the bits that padding leaves over are zero.
// Anything else (a line break, a space, a missing "=", the URL alphabet) is not Base64.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox::Base64 {

std::string encode(std::string_view bytes);

// The bytes of `text`, or nothing when it is not strict standard Base64. The empty text is the
// empty bytes.
std::optional<std::string> decode(std::string_view text);

}  // namespace mox::Base64
