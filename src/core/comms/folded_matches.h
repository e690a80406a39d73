// Every place a needle occurs in a text, ignoring letter case and/or diacritics: the text layer's
// folded search (base/text/fold_search.h) run over a whole text at once. Searching a long
// conversation match by match through find_folded would fold the rest of the text again for each
// match; this folds it once and walks the folded form.
//
// Matches follow find_folded's rules: the needle is folded scalar by scalar as the text is, a
// match starts and ends where the folded forms of whole scalars do, covers whole characters
// (grapheme clusters) of the original text, and takes with it the diacritics that folding dropped
// right after it. The next search starts where a match ended, so matches never overlap. Ranges
// are byte offsets of the UTF-8 text, in order.
//
// Texts are UTF-8 (an ill-formed byte reads as U+FFFD). Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/text/fold_search.h"
#include "base/text/text_range.h"

namespace mox {

std::vector<ovix::text::TextRange> folded_matches(std::string_view text, std::string_view needle,
                                                  ovix::text::FoldOptions options);

}  // namespace mox
