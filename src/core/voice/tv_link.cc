/*
 * Finds a video or playlist reference in free text and builds an address or label back from it.
 * parse() cuts the text into tokens and hands each to fromToken(), which parses the URL, reads its
 * query and path and accepts only the configured hosts. isID() and isList() decide which strings
 * become part of a Target, and seconds() reads the start offset. Target::watchURL() and label() go
 * the other way, preferring the video over the list.
 */
#include "core/voice/tv_link.h"

#include <map>
#include <vector>

#include "base/numbers.h"
#include "base/text/case_map.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/percent.h"

namespace mox::TVLink {
namespace {

using ovix::text::Trim;

// Empty text passes, so callers have to check the length themselves.
bool allIdChars(std::string_view text) {
  for (const char c : text) {
    if (!isIdChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A scheme-less word is read as a link only when it plainly names the service.
bool looksLikeBareLink(std::string_view token) {
  // Only the start of the word is tested, which is a cheap filter. A word such as
  // "vidsafoo.example" passes here and is turned away by the host comparison in fromToken().
  const std::string lower = ovix::text::to_lower(token);
  for (const std::string_view label : {"", "www.", "m.", "music."}) {
    if (startsWith(lower, std::string(label) + std::string(hosts.bare_stem))) return true;
  }
  return false;
}

std::string decoded(std::string_view text) {
  // Malformed percent escapes do not discard the item; its raw text is used instead.
  if (auto d = ovix::text::percent_decode(text)) return *d;
  return std::string(text);
}

// Query items that carry a value; the first value of a repeated name counts.
std::map<std::string, std::string> queryMap(const std::optional<std::string>& query) {
  std::map<std::string, std::string> items;
  if (!query) return items;
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
      // emplace leaves an existing key alone, which is what makes the first value count. Splitting
      // before decoding keeps an escaped "&" or "=" inside its value.
      items.emplace(decoded(item.substr(0, eq)), decoded(item.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return items;
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    // Empty pieces are dropped, so "//shorts/x/" gives "shorts" and "x". The pieces are views, so
    // the path must outlive them.
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

std::optional<Target> fromToken(std::string_view token) {
  constexpr std::string_view wrappers = "\"'()[],";
  while (!token.empty() && wrappers.find(token.front()) != std::string_view::npos) token.remove_prefix(1);
  while (!token.empty() && wrappers.find(token.back()) != std::string_view::npos) token.remove_suffix(1);
  std::string text(token);
  // URL parsing needs a scheme, so a bare link gets one; other words without "://" stop here.
  if (text.find("://") == std::string::npos) {
    if (!looksLikeBareLink(text)) return std::nullopt;
    text = "https://" + text;
  }
  const std::optional<URL> url = URL::parse(text);
  if (!url || !url->host) return std::nullopt;
  std::string host = ovix::text::to_lower(*url->host);
  if (startsWith(host, "www.")) host.erase(0, 4);

  const std::map<std::string, std::string> query = queryMap(url->query);
  const auto value = [&](const char* name) -> const std::string* {
    const auto it = query.find(name);
    return it == query.end() ? nullptr : &it->second;
  };
  const std::vector<std::string_view> path = segments(url->path);
  Target target;
  // A "t" parameter hides "start" even if its value is unusable and gives 0.
  if (const std::string* t = value("t")) {
    target.start = seconds(*t);
  } else if (const std::string* s = value("start")) {
    target.start = seconds(*s);
  }
  // A malformed list id is ignored without rejecting the video.
  if (const std::string* l = value("list"); l && isList(*l)) target.list = *l;

  // With a valid id as the first path piece and "t=1m30s", this returns that video with start 90.
  if (host == hosts.short_link) {
    if (!path.empty() && isID(path[0])) {
      target.video = std::string(path[0]);
      return target;
    }
  } else if (host == hosts.main || host == hosts.mobile || host == hosts.music || host == hosts.privacy_mode) {
    // The "v" parameter is tried before the path forms. If neither holds a valid id, control
    // reaches the list check below.
    if (const std::string* v = value("v"); v && isID(*v)) {
      target.video = *v;
      return target;
    }
    if (path.size() >= 2 && (path[0] == "shorts" || path[0] == "embed" || path[0] == "live" || path[0] == "v") &&
        isID(path[1])) {
      target.video = std::string(path[1]);
      return target;
    }
  } else {
    return std::nullopt;  // a playlist on another host counts for nothing
  }
  // A known host without a usable video still counts when it carries a valid list id.
  if (target.list) return target;
  return std::nullopt;
}

}  // namespace

bool isIdChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Every id character is one ASCII byte, so byte counts are character counts here.
bool isID(std::string_view text) { return text.size() == 11 && allIdChars(text); }

bool isList(std::string_view text) { return text.size() >= 12 && text.size() <= 64 && allIdChars(text); }

std::optional<Target> parse(std::string_view text, bool bareID) {
  const std::string_view trimmed = ovix::text::trim(text, Trim::white_space_and_line_ends);
  // This runs before tokenising because a bare id has no scheme or host for fromToken() to
  // recognise.
  if (bareID && isID(trimmed)) return Target{std::string(trimmed), std::nullopt, 0};
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t end = std::min(trimmed.find_first_of(" \n\t<>", pos), trimmed.size());
    if (end > pos) {
      // A token that is not a usable link does not end the search.
      if (auto target = fromToken(trimmed.substr(pos, end - pos))) return target;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::int64_t seconds(std::string_view text) {
  // Plain integers are handled first: "90" gives 90 and "-5" gives 0. Only other text reaches the
  // unit groups, where "1h2m3s" adds 3600, 120 and 3 to give 3723.
  if (const auto whole = ovix::text::parse_int(text)) return *whole < 0 ? 0 : *whole;
  const std::string lower = ovix::text::to_lower(text);
  const std::string_view s = lower;
  std::int64_t sum = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The longest run of numeric scalars, which must be plain ASCII digits.
    std::size_t run_end = pos;
    while (run_end < s.size()) {
      char32_t c;
      const std::size_t len = ovix::text::scalar_at(s, run_end, c);
      if (!ovix::text::is_numeric(c)) break;
      run_end += len;
    }
    const std::string_view digits = s.substr(pos, run_end - pos);
    // A unit with no number before it, as in "m30s", makes the whole value 0.
    if (digits.empty()) return 0;
    for (const char d : digits) {
      if (d < '0' || d > '9') return 0;
    }
    const auto number = ovix::text::parse_int(digits);
    if (!number) return 0;
    // "1m30" therefore gives 60, not 90.
    if (run_end == s.size()) break;  // a trailing number without a unit is ignored
    std::int64_t unit = 0;
    switch (s[run_end]) {
      case 'h': unit = 3600; break;
      case 'm': unit = 60; break;
      case 's': unit = 1; break;
      default: return 0;
    }
    std::int64_t group = 0, next = 0;
    // Both the product and the running sum are checked, since signed overflow is undefined
    // behaviour. Groups already added are dropped as well.
    if (__builtin_mul_overflow(*number, unit, &group) || __builtin_add_overflow(sum, group, &next)) return 0;
    sum = next;
    // The accepted units are single ASCII bytes, so one step moves past them.
    pos = run_end + 1;
  }
  return sum;
}

std::optional<URL> Target::watchURL() const {
  std::string text;
  if (video) {
    text = std::string(hosts.watch_prefix) + *video;
    // The ids are inserted without escaping, which suits the characters that isID() and isList()
    // allow.
    if (list) text += "&list=" + *list;
    // A zero start is left out. A start of 90 adds "&t=90s", which seconds() reads back as 90.
    if (start > 0) text += "&t=" + std::to_string(start) + "s";
  } else if (list) {
    // A playlist address carries no start offset, so `start` is dropped here.
    text = std::string(hosts.playlist_prefix) + *list;
  } else {
    return std::nullopt;
  }
  return URL::parse(text);
}

std::string Target::label() const {
  if (video) return *video;
  if (list) return "PLAYLIST " + std::string(ovix::text::grapheme_prefix(*list, 10));
  return "?";
}

}  // namespace mox::TVLink
