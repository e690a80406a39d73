/*
 * Trims text and scans it line by line from the front, returning views into the caller's buffer
 * that last only as long as it does.
 */
#include "base/text_lines.h"

namespace ovix {

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<std::string_view> last_line_that(
    std::string_view text, const std::function<bool(std::string_view line)>& keep) {
  std::optional<std::string_view> found;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = trim_space(text.substr(0, nl));
    if (!line.empty() && (!keep || keep(line))) found = line;
    // What follows the final line feed is a line too: "a\nb" gives "b".
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return found;
}

}  // namespace ovix
