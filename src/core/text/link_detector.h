// Our stand-in for the platform's link data detector: the links written with their scheme in a
// text. A link is a scheme (an ASCII letter, then letters, digits, "+", "-" or ".") and ":"
// followed by "//" and an authority holding a letter or digit, or "mailto:" followed by an
// address holding one; it runs on to the first white space, line end, control or format
// character, ill-formed byte, "<", ">" or '"'. Punctuation at its end stays in the match (what to
// cut is the caller's rule). A bare host name or mail address, without its scheme, is not found.
//
// Matches are in text order and do not overlap; each carries its URL (URL::parse of the matched
// text). One pass over the text. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/text/text_range.h"
#include "core/common/url.h"

namespace mox::LinkDetector {

struct Match {
  ovix::text::TextRange bytes;  // byte offsets of the UTF-8 text
  URL url;
  bool operator==(const Match&) const = default;
};

std::vector<Match> links(std::string_view text);

}  // namespace mox::LinkDetector
