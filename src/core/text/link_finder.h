// Links and file paths in text that the workspace shows, for the user to open:
//   links    web and mail links (http, https, mailto) written with their scheme, found by the
//            link detector, trailing punctuation cut off
//   paths    file paths with at least one folder part and an extension, with an optional
//            ":line" and ":line:column" (left out of the range), not inside a link
//   harvest  the links of many texts, each once, newest first, with the line it stood in
//   short_   a link's display form in at most `max` characters
//   pathURL  a path as a URL: a file URL for "/..." and "~/...", else "moxrel:<path>", the
//            workspace's scheme for a path relative to the folder the text came from
//   resolve  the file URL a link opens, given that folder
//
// Ranges count UTF-16 units of the text; context lengths count characters (grapheme clusters).
// Texts are UTF-8 (an ill-formed byte reads as U+FFFD and ends a link).
//
// Every function takes time linear in its text. The path pattern runs only on the stretches of
// text a path can lie in (between characters no path holds) that hold a "/" and a ".", each under
// a step limit of ten thousand engine steps and two hundred more a byte, a few times what an
// ordinary stretch takes; a stretch built to make the pattern backtrack (every "+" may start a
// path that runs to the stretch's end) gives up its paths rather than hang: bad input only leads
// to fewer results. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/text_range.h"
#include "core/common/url.h"

namespace mox::LinkFinder {

struct Link {
  ovix::text::TextRange range;  // UTF-16 units
  URL url;
  bool operator==(const Link&) const = default;
};

struct Path {
  ovix::text::TextRange range;  // UTF-16 units, the path without its line and column
  std::string path;
  bool operator==(const Path&) const = default;
};

struct Harvested {
  URL url;
  std::string context;        // the line(s) the link stood in, trimmed, at most 90 characters
  std::optional<double> at;   // the time of the text it came from, when given
  bool operator==(const Harvested&) const = default;
};

struct Item {
  std::string_view text;
  std::optional<double> at;
};

// The path pattern, as ICU reads it.
inline constexpr std::string_view kPathPattern =
    R"((?<![\w/.~:@-])(~?/?(?:\.{1,2}/)*(?:[\w@+-][\w@.+-]*/)+[\w@+-][\w@.+-]*\.[A-Za-z0-9]{1,8}))"
    R"((?::\d+(?::\d+)?)?(?![\w/]))";

// The web and mail links of the text, in text order. A link's scheme is written in the text
// (any letter case); full stops, commas, semicolons, colons, "!", "?", ")", "]", "'", '"', "\",
// "`" and ">" at its end are cut off, one by one.
std::vector<Link> links(std::string_view text);

// The file paths of the text that overlap no link, in text order. `incomplete`, when given, is
// set when a stretch gave up its paths at the step limit.
std::vector<Path> paths(std::string_view text, bool* incomplete = nullptr);

// Each distinct link (by its text) once: the items from last to first, an item's links from
// last to first, the first met kept. The context is the whole line or lines holding the link,
// trimmed of white space and line ends, cut to 89 characters and "…" when longer than 90.
std::vector<Harvested> harvest(const std::vector<Item>& items);

// The host and decoded path, with "?" and the query when there is one; for a "mailto" link its
// text with "mailto:" written "✉ ". Longer than `max` characters: the first and last
// max / 2 - 1 characters around "…" (only "…" for a `max` of 2 or 3; a `max` below 1 counts
// as 1). (`short` is the name in the workspace's terms; it is a keyword here.)
std::string short_(const URL& url, std::int64_t max);

// "/..." gives the file URL of the path; "~" or "~/..." the file URL with `home` in place of the
// tilde (nothing when `home` is not an absolute path); "~name/..." (another user's home)
// nothing; anything else "moxrel:" and the path percent-encoded as a path (nothing for a path
// that begins with "//", which no URL without a host can hold).
std::optional<URL> pathURL(std::string_view path, std::string_view home);

// A file URL unchanged; a "moxrel" URL, with a working folder `cwd` that is an absolute path,
// the file URL of its decoded path taken from `cwd`, dot and dot-dot parts removed (nothing when
// the path does not decode, is empty or holds a NUL); anything else nothing.
std::optional<URL> resolve(const URL& url, std::optional<std::string_view> cwd);

}  // namespace mox::LinkFinder
