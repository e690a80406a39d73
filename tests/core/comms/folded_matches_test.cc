#include "core/comms/folded_matches.h"

#include <gtest/gtest.h>

namespace mox {
namespace {

using ovix::text::FoldOptions;
using ovix::text::kIgnoreCase;
using ovix::text::kIgnoreCaseAndDiacritics;
using ovix::text::TextRange;

// The first match is the text layer's own answer, and every later one is its answer for the
// rest of the text after the match before.
TEST(FoldedMatches, AgreesWithTheTextLayer) {
  const std::string texts[] = {
      "Hello World, hello world",
      "caf\xC3\xA9 CAFE cafe\xCC\x81 Caf\xC3\x89!",
      "die Stra\xC3\x9F" "e, STRASSE, strasse",
      "\xC3\x9F\xC3\x9F s",
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 fr FR",     // a flag, then letters
      "x\xCC\x81x x",                                // a mark binds to the first x
      "\xED\x95\x9C\xEA\xB5\xAD \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",  // Hangul, both forms
      "a\r\na\ra\n\xE2\x80\x8D" "a",
      "\xFF" "a\xFE" "A",                           // ill-formed bytes
      "\xD8\x80" "a a",                               // U+0600 joins the letter after it
      "\xE6\x97\xA5\xE6\x9C\xAC\xE6\x97\xA5\xE6\x9C\xAC, \xE6\x97\xA5" "a\xCC\x88\xE6\x97\xA5",
  };
  const std::string needles[] = {"world", "cafe", "caf\xC3\xA9", "strasse", "s", "ss", "fr", "x",
                                 "\xED\x95\x9C", "a", "\n", "\xE6\x97\xA5", "\xEF\xBF\xBD" "a"};
  for (FoldOptions options : {kIgnoreCase, kIgnoreCaseAndDiacritics}) {
    for (const std::string& text : texts) {
      for (const std::string& needle : needles) {
        std::vector<TextRange> want;
        std::size_t from = 0;
        while (auto r = ovix::text::find_folded(std::string_view(text).substr(from), needle,
                                                options)) {
          want.push_back({r->begin + from, r->end + from});
          from += r->end;
          if (r->size() == 0) break;
        }
        EXPECT_EQ(folded_matches(text, needle, options), want)
            << testing::PrintToString(text) << " / " << testing::PrintToString(needle)
            << " diacritics " << options.diacritics;
      }
    }
  }
}

TEST(FoldedMatches, NothingForAnEmptyNeedleOrText) {
  EXPECT_TRUE(folded_matches("abc", "", kIgnoreCase).empty());
  EXPECT_TRUE(folded_matches("abc", "\xCC\x81", kIgnoreCaseAndDiacritics).empty());
  EXPECT_TRUE(folded_matches("", "a", kIgnoreCase).empty());
}

}  // namespace
}  // namespace mox
