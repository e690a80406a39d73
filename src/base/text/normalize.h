// Unicode normalisation of UTF-8 text and the text order that the library's sorting rules use:
// "in the order of Unicode scalar values, canonically equivalent texts counting as equal",
// which is the byte order of the composed (NFC) forms, since UTF-8 keeps scalar order.
//
// Results are well-formed UTF-8 (an ill-formed byte becomes U+FFFD). Texts already in the form
// asked for are returned after a quick check without being rebuilt. A text of more than
// 2^31 - 1 bytes is returned as it is. All functions may be called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace ovix::text {

std::string nfc(std::string_view text);   // canonical composition
std::string nfd(std::string_view text);   // canonical decomposition
std::string nfkc(std::string_view text);  // compatibility composition

// Compares by scalar values after canonical composition: negative, 0 or positive.
int compare_canonical(std::string_view a, std::string_view b);

inline bool canonically_equal(std::string_view a, std::string_view b) {
  return compare_canonical(a, b) == 0;
}

}  // namespace ovix::text
