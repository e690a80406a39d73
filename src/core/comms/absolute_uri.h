// An absolute URI as RFC 3986 writes it (scheme ":" hier-part [ "?" query ] [ "#" fragment ]),
// read strictly: only the characters a URI may hold, every "%" starting an escape of two
// hexadecimal digits, a port of digits only, and brackets only around an IP literal. Links that
// providers hand over are opened only when they read here, so a text that is not well formed is
// never offered to the user to open. Nothing is decoded or normalised but the scheme's case.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox {

struct AbsoluteURI {
  std::string text;                 // the whole URI as given
  std::string scheme;               // lower-cased
  std::optional<std::string> host;  // present when the URI has an authority ("//"); may be empty;
                                    // an IP literal keeps its brackets
  friend bool operator==(const AbsoluteURI&, const AbsoluteURI&) = default;

  // The URI `text` reads as, or nothing when it is not an absolute URI (no scheme, a character
  // that no URI holds, a broken escape, a bad port or IP literal). No white space is trimmed.
  static std::optional<AbsoluteURI> parse(std::string_view text);
};

}  // namespace mox
