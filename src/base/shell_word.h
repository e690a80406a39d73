// One value written as one word for a POSIX shell, for command lines that a person copies into a
// terminal. Plain values stay readable; anything else is single-quoted, where the shell expands
// nothing ($, backticks, backslashes and line feeds are all taken literally).
#pragma once

#include <string>
#include <string_view>

namespace ovix {

// Unchanged when `value` is not empty and holds only ASCII letters, digits and _ @ % + = : , . / -;
// otherwise enclosed in single quotes, each single quote inside written as '\'' (close the quote,
// an escaped quote, open again). The empty value is ''.
std::string shell_word(std::string_view value);

}  // namespace ovix
