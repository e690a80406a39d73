// Percent-encoding for URLs: a character outside the allowed set is written as its UTF-8
// bytes, each as "%" and two upper-case hexadecimal digits; decoding reverses it.
//
// The allowed sets are those the library's rules name:
//   url_path       ASCII letters and digits and  ! $ & ' ( ) * + , - . / : = @ _ ~
//   url_query      the path set and  ; ?
//   url_fragment   the same as url_query
//   url_component  ASCII letters and digits and  - . _ ~  (what may stand inside one query
//                  value or path segment unencoded)
//   alphanumerics  letters, marks and digits of any script (general categories L, M, N)
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovix::text {

enum class PercentSet { url_path, url_query, url_fragment, url_component, alphanumerics };

// Every scalar outside `allowed` written as percent escapes of its UTF-8 bytes. An ill-formed
// byte is escaped as it is.
std::string percent_encode(std::string_view text, PercentSet allowed);

// The text with each "%" and two hexadecimal digits (either case) turned into that byte.
// Nothing when a "%" is not followed by two hexadecimal digits or the bytes decoded are not
// UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace ovix::text
