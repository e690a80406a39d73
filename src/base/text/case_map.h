// Letter case of UTF-8 text, locale-independent (Unicode's default mappings, as ICU's root
// locale applies them): full mappings, where one scalar may become several ("ß" upper-cased is
// "SS", "ŉ" is "ʼN"), and the per-scalar simple mappings for rules that map each scalar alone.
//
// Results are always well-formed UTF-8: an ill-formed input byte comes out as U+FFFD. ASCII
// text takes a byte-wise fast path. A text of more than 2^31 - 1 bytes (beyond what ICU
// measures) is returned as it is. All functions may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace ovix::text {

// Full upper-casing, lower-casing and case folding of the whole text. Folding is the mapping
// made for comparing without case ("Straße" and "STRASSE" both fold to "strasse").
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);
std::string fold_case(std::string_view text);

// The simple (one scalar to one scalar) mappings of a single scalar; a scalar without one maps
// to itself.
char32_t simple_upper(char32_t c);
char32_t simple_lower(char32_t c);

// The full upper-case mapping of a single scalar, taken alone (without the context rules that
// apply inside a text): "ß" gives "SS".
std::string upper_of(char32_t c);

}  // namespace ovix::text
