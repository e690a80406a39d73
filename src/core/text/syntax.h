// Syntax: a small single-pass tokenizer that colours code for the front end: keywords, strings,
// comments, numbers and type names in nine languages. It is shallow by design: one pass, a fixed
// set of rules, no nesting; a comment runs to the end of the text given (callers colour one line
// or one block at a time), and what it does not recognise stays uncoloured.
//
// Rules, at each position, the first that applies:
//   comment  the language's line-comment prefix ("//" or "#"; in shell a "#" only at the start or
//            after a space): one token to the end of the text, and the scan stops
//   string   a double quote, apostrophe or grave accent, in every language, to the same character
//            (a backslash skips the unit after it) or to the end of the text; line breaks do not
//            end it
//   number   an ASCII digit not preceded by an ASCII letter, digit or underscore: the run of ASCII
//            letters, digits, underscores and full stops ("0x1F", "1.2.3", "10px")
//   word     a run of ASCII letters, digits and underscores: a keyword when in the language's
//            set; else, in swift, rust, js and go, a type name when it has two or more characters
//            and begins with an upper-case letter; else no token
//   anything else (white space, punctuation, every non-ASCII character) is skipped
//
// Positions count UTF-16 units of the text, the unit the front end's text views use. Texts are
// UTF-8; an ill-formed byte reads as U+FFFD (one unit), as everywhere in the text layer.
//
// A call is one pass over the bytes without regular expressions and without going back (a
// window of 64 bytes is classified at a time; a token that reaches past a window is read again
// from the next one); the keyword tables are built once on first use and shared. Pure; any
// thread.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/text_range.h"

namespace mox::Syntax {

enum class Lang { swift, rust, js, python, shell, json, toml, yaml, go, plain };

enum class Kind { keyword, string, comment, number, type };

struct Token {
  ovix::text::TextRange range;  // UTF-16 units, half-open
  Kind kind = Kind::keyword;
  bool operator==(const Token&) const = default;
};

// The language's name ("swift", ..., "plain"), and the language of exactly such a name.
std::string_view rawValue(Lang lang);
std::optional<Lang> langFromRaw(std::string_view raw);

// The keyword sets by language; `plain` has none. Case-sensitive.
const std::map<Lang, std::set<std::string>>& keywords();

// The language of a fence label or file extension, any letter case ("TS" is js, "YML" yaml);
// `plain` for any other label, the empty one included.
Lang lang(std::string_view fence);

// The language of a file by its path's extension (what follows the last "." of the last path
// component, when that "." is not the component's first character); `plain` without one.
Lang langOfPath(std::string_view path);

// The tokens of the code, in order of position, never overlapping; none for `plain` and for an
// empty text.
std::vector<Token> tokens(std::string_view code, Lang lang);

// The same into `out`, which is cleared first and keeps its capacity: a caller colouring text
// after every edit reuses one buffer instead of taking fresh memory for each pass (on a large
// text, the fresh pages cost far more than the scan itself).
void tokens(std::string_view code, Lang lang, std::vector<Token>& out);

// On x86-64 processors with AVX2 the scan classifies its text with those instructions; this runs
// the portable form whatever the processor, so that tests can hold the two to each other.
void tokensPortable(std::string_view code, Lang lang, std::vector<Token>& out);

}  // namespace mox::Syntax
