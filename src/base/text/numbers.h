// Reading numbers from text, strictly: the whole text is the number, with nothing around it.
// This is the "standard integer parse" the library's rules speak of: "+3" and "-3" read, " 3",
// "3 ", "3.0", "0x3", "" and "-" do not. Numbers out of range do not read as integers.
// (Turning a number read from outside into an integer is core/common/saturating.h's job.)
//
// Pure, locale-independent, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovix::text {

// An optional "+" or "-", then one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_int(std::string_view text);

// A floating-point number as the C library's strtod reads it in the C locale (decimal with an
// optional exponent, hexadecimal with "0x", "inf", "infinity" and "nan" in any case), with an
// optional sign, the whole text and nothing else: no white space around it. A value beyond the
// range of a double reads as an infinity, one too small as 0 or a subnormal, as strtod gives it.
std::optional<double> parse_double(std::string_view text);

}  // namespace ovix::text
