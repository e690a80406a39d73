/*
 * Copies a value made only of plain bytes as it is, and builds a quoted copy of any other.
 */
#include "base/shell_word.h"

#include <algorithm>

namespace ovix {

namespace {

bool plain(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '_': case '@': case '%': case '+': case '=': case ':': case ',': case '.': case '/':
    case '-':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string shell_word(std::string_view value) {
  // all_of is true of an empty range, so without the first test an empty value would vanish from
  // the command line.
  if (!value.empty() && std::all_of(value.begin(), value.end(), plain)) return std::string(value);
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (const char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace ovix
