// Links to the public video service that the desktop front end plays in its TV: finding a video
// or playlist link (or a bare video id) in free text, reading its start offset, and making the
// watch-page address and a short display label back from what was found.
//
// The service's host names and page prefixes are configuration constants (`TVLink::hosts`); the
// rules depend only on the role of each. Everything here is a pure function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/url.h"

namespace mox::TVLink {

// The service's addresses, by role.
struct Hosts {
  std::string_view main;           // lower case, without a leading "www" label
  std::string_view mobile;         // "m." + main
  std::string_view music;          // "music." + main
  std::string_view short_link;     // short links: the path holds the video id
  std::string_view privacy_mode;   // embedded players that set no cookies
  std::string_view bare_stem;      // the five characters both main and short_link begin with
  std::string_view watch_prefix;   // https://www.<main>/watch?v=
  std::string_view playlist_prefix;  // https://www.<main>/playlist?list=
};

inline constexpr Hosts hosts{
    "vidsa.example",
    "m.vidsa.example",
    "music.vidsa.example",
    "vidsa.short.example",
    "vidsa-embed.example",
    "vidsa",
    "https://www.vidsa.example/watch?v=",
    "https://www.vidsa.example/playlist?list=",
};

// What a link points at. `video` is 11 id characters, `list` 12 to 64; `start` is in whole
// seconds and never negative when made by `parse`.
struct Target {
  std::optional<std::string> video;
  std::optional<std::string> list;
  std::int64_t start = 0;

  // The watch page (with "&list=" and "&t=<n>s" when present), the playlist page for a list
  // alone, absent for neither or when the composed text does not read as a URL.
  std::optional<URL> watchURL() const;
  // The video id; "PLAYLIST " and the list id's first 10 characters; else "?".
  std::string label() const;

  bool operator==(const Target&) const = default;
};

// The 64 id characters: ASCII letters, digits, "_" and "-".
bool isIdChar(char32_t c);
// Exactly 11 id characters.
bool isID(std::string_view text);
// 12 to 64 id characters.
bool isList(std::string_view text);

// The first usable link in `text`; with `bareID`, a whole (trimmed) text that is a video id is
// taken as one. Absent when nothing usable is found.
std::optional<Target> parse(std::string_view text, bool bareID);

// A time parameter in seconds: a plain integer (negative gives 0), or groups of digits and a unit
// "h", "m" or "s" in any order; anything unusable, and any overflow, gives 0.
std::int64_t seconds(std::string_view text);

}  // namespace mox::TVLink
