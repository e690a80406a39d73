// A URL as the library reads links and hands them over: its text and the parts read from it
// (RFC 3986: scheme ":" ["//" authority] path ["?" query] ["#" fragment]).
//
// Reading is lenient the way the platform's URL reading is on current systems: a character that
// may not stand in a URL (a space, a quote, "<", ">", "{", "}", "|", "\", "^", "`", a control
// character, any non-ASCII byte, a "%" not followed by two hexadecimal digits) is percent-encoded
// rather than refused, so `absolute` is always ASCII. What does not read is an empty text and an
// authority whose port is not a number.
//
// Two URLs are equal when their texts are. Pure values; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mox {

struct URL {
  std::string absolute;  // the whole text
  std::string scheme;    // as written; empty for a reference without one
  // Present when the URL has an authority ("//"): without user information, port or the
  // brackets of an IPv6 literal, percent-decoded where that gives UTF-8.
  std::optional<std::string> host;
  std::string path;                   // as written (percent-encoded)
  std::optional<std::string> query;   // after "?", as written
  std::optional<std::string> fragment;

  static std::optional<URL> parse(std::string_view text);

  // The file URL of an absolute path: "file://" and the path percent-encoded as a path.
  static URL file(std::string_view path);

  // The path percent-decoded; as written when it does not decode to UTF-8.
  std::string decodedPath() const;

  // The scheme is "file", in any letter case.
  bool isFile() const;

  // A host that is there and not empty.
  bool hasHost() const { return host && !host->empty(); }

  bool operator==(const URL& other) const { return absolute == other.absolute; }
};

}  // namespace mox
