// Whether a pasted or typed text looks like a secret (an access token, an API key, a private key,
// a password assignment, a random-looking credential), so that the caller can hide it, keep it
// out of titles and file names, or hold it back from a chat. Nothing here stores, logs or sends
// the text it examines.
//
// The secret shapes, eleven ICU patterns, any of which matching anywhere makes a text secret:
//    1  \bsk-[A-Za-z0-9_\-]{16,}                        an AI service's secret key
//    2  \b(?:ghp|gho|ghs|ghu|ghr)_[A-Za-z0-9]{20,}      code-hosting classic tokens
//    3  \bgithub_pat_[A-Za-z0-9_]{20,}                  its fine-grained token
//    4  \bglpat-[A-Za-z0-9_\-]{16,}                     a second code host's token
//    5  \bxox[abprs]-[A-Za-z0-9\-]{10,}                 team-chat tokens
//    6  \b(?:AKIA|ASIA)[A-Z0-9]{16}\b                   cloud access key ids
//    7  \bAIza[A-Za-z0-9_\-]{20,}                       cloud API keys
//    8  \beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.   JSON Web Tokens
//    9  -----BEGIN (?:[A-Z0-9]+ ){0,3}PRIVATE KEY(?: BLOCK)?-----   PEM private keys
//   10  \bBearer\s+[A-Za-z0-9._~+/\-]{12,}              HTTP bearer credentials
//   11  (?i)^\s*(export\s+)?["']?[a-z0-9_.-]*(token|secret|passw(or)?d|pwd|api[_-]?key|
//       private[_-]?key|access[_-]?key|credential|auth)[a-z0-9_.-]*["']?\s*[:=]
//                                                       a secret-named variable assigned at the
//                                                       very start of the text
// `shapes()` lists them. matchesShape() gives exactly what ICU's search with each of them gives,
// but in time linear in the text, whatever the text: each shape is tried only where its literal
// start stands, with a bounded pattern, and the parts that ICU would rescan from every start of a
// run (a token's run of characters, a long variable name) are read once. A text of 100 MB costs
// a few passes over its bytes. Should a match still trip the engine's step limit, the text
// counts as secret: a doubt never shows a secret.
//
// Characters are grapheme clusters; letters are the Unicode Alphabetic property, numbers any
// character with a numeric type, lower and upper case the Lowercase and Uppercase properties,
// each read from a character's first scalar. Texts are UTF-8; an ill-formed byte reads as
// U+FFFD. Pure; any thread (the compiled patterns are built once, on first use).
#pragma once

#include <string_view>
#include <vector>

namespace mox::SecretSniff {

// The pasteboard type by which password managers flag what they put there as concealed.
inline constexpr std::string_view concealedType = "org.nspasteboard.ConcealedType";

// The text, trimmed of spaces and tabs, matches a shape or is random-looking. Blank: false.
bool looksSecret(std::string_view text);

// The broader test for a chat or prompt message: looksSecret's test of the whole, then a test of
// each word (split at white space and line ends) that also takes mixed words of 10 or more
// characters holding a number, unless they read as a link, a mail address, a path, a file name,
// a date or time, a phone number or an amount.
bool chatLooksSecret(std::string_view text);

// One string looks like a random credential: at least 16 characters, no space, "/" or "://",
// not a UUID, at least three of {lower case, upper case, number, other symbol} (where "-", "_"
// and "." count as none), at least 3 numbers and 3 letters, and no run of five lower-case ASCII
// letters (which reads as a word).
bool randomLooking(std::string_view token);

// Whether any of the secret shapes matches anywhere in the text.
bool matchesShape(std::string_view text);

// The eleven shapes, in order, in the plain form given above.
const std::vector<std::string_view>& shapes();

}  // namespace mox::SecretSniff
