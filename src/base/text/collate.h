// Orders of texts for sorting names the way people expect, on ICU's collator with the root
// (language-neutral) rules, so that a listing sorts the same on every machine whatever its
// locale settings:
//   compare_ignoring_case  letters compare without regard to case ("apple" = "Apple" < "banana");
//                          accents still count, after the base letters ("e" < "é" < "f")
//   compare_standard       the same, and runs of digits compare by their numeric value, the
//                          order file browsers use ("file2" < "file10")
// Both answer negative, 0 or positive; texts that compare equal (differing in case only) give 0,
// so a stable sort keeps their given order.
//
// Texts are UTF-8 (an ill-formed byte reads as U+FFFD). Any thread: each keeps its own collators.
#pragma once

#include <string_view>

namespace ovix::text {

int compare_ignoring_case(std::string_view a, std::string_view b);
int compare_standard(std::string_view a, std::string_view b);

}  // namespace ovix::text
