/*
 * Both functions step from line feed to line feed, so count() equals the number of pieces each()
 * hands out when fn never stops it.
 */
#include "core/text/paste_lines.h"

#include <cstring>

namespace mox::PasteLines {

std::int64_t count(std::string_view text) {
  std::int64_t n = 1;
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    ++n;
    ++p;
  }
  return n;
}

void each(std::string_view text, const std::function<bool(std::string_view)>& fn) {
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    const bool last = lf == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : lf - start);
    // A carriage return ending the last piece has no line feed after it and stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (!fn(line) || last) return;
    // After a final line feed start equals the text's size, which substr accepts, giving one last
    // empty piece.
    start = lf + 1;
  }
}

}  // namespace mox::PasteLines
