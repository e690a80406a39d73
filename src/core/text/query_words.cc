/*
 * Folds the query first, then cuts words from that copy in one pass, so offsets index the copy.
 */
#include "core/text/query_words.h"

#include "base/text/char_class.h"
#include "base/text/fold_search.h"

namespace mox {

std::vector<std::string> queryWords(std::string_view query) {
  const std::string folded = ovix::text::fold(query, ovix::text::kIgnoreCaseAndDiacritics);
  std::vector<std::string> words;
  std::size_t start = 0;
  ovix::text::for_each_scalar(folded, [&](char32_t c, std::size_t at, std::size_t len) {
    if (!ovix::text::is_white_space_or_line_end(c)) return;
    // Between adjacent separators `at` equals `start`, so no empty word is added.
    if (at > start) words.push_back(folded.substr(start, at - start));
    start = at + len;
  });
  // No separator closes a word that ends the text.
  if (folded.size() > start) words.push_back(folded.substr(start));
  return words;
}

}  // namespace mox
