// Reading numbers from text, strictly: the whole text is the number, with nothing around it.
// This is the "standard integer parse" the library's rules speak of: "+3" and "-3" read, " 3",
// "3 ", "3.0", "0x3", "" and "-" do not. Numbers out of range do not read as integers.
// (Turning a number read from outside into an integer is base/saturating.h's job.)
// And writing a number with a fixed count of decimals, for the texts that people read.
//
// Pure, locale-independent (a full stop, never a comma, whatever the process's or the thread's
// locale), any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovix::text {

// An optional "+" or "-", then one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_int(std::string_view text);

// A floating-point number as the C library's strtod reads it in the C locale (decimal with an
// optional exponent, hexadecimal with "0x", "inf", "infinity" and "nan" in any case), with an
// optional sign, the whole text and nothing else: no white space around it. A value beyond the
// range of a double reads as an infinity, one too small as 0 or a subnormal, as strtod gives it.
std::optional<double> parse_double(std::string_view text);

// `value` with `decimals` digits after a full stop (none and no point for 0; a negative count
// counts as 0), as C's "%.<decimals>f" writes it in the C locale: the exact binary value rounded
// to nearest, ties to even, so 0.125 with 2 decimals is "0.12" and 2.5 with none is "2". A value
// that is not finite is "inf" or "nan", with a minus sign when its sign bit is set.
std::string format_fixed(double value, int decimals);

}  // namespace ovix::text
