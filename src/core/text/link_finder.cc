/*
 * Finds web and mail links and file paths in texts, and turns paths into URLs that can be opened.
 * Links come from LinkDetector and are narrowed and trimmed here; paths come from a regular
 * expression run on short stretches of the text, less those that overlap a link. All searching is
 * done in byte offsets, and ranges become UTF-16 units only as results are handed out. A relative
 * path becomes a "moxrel" URL, which needs a working directory later to become a file URL.
 */
#include "core/text/link_finder.h"

#include <algorithm>
#include <unordered_set>

#include "base/paths.h"
#include "base/text/char_class.h"
#include "base/text/graphemes.h"
#include "base/text/percent.h"
#include "base/text/regex.h"
#include "base/text/utf16.h"
#include "core/text/link_detector.h"

namespace mox::LinkFinder {
namespace {

using ovix::text::Regex;
using ovix::text::TextRange;

struct ByteLink {
  TextRange bytes;
  URL url;
};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_cut_from_end(char c) {
  static constexpr std::string_view kCut = ".,;:!?)]'\"\\`>";
  return kCut.find(c) != std::string_view::npos;
}

std::vector<ByteLink> byte_links(std::string_view text) {
  std::vector<ByteLink> out;
  for (LinkDetector::Match& m : LinkDetector::links(text)) {
    const std::string scheme = lower_ascii(m.url.scheme);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") continue;
    const std::string written = lower_ascii(text.substr(m.bytes.begin, 8));
    if (!written.starts_with("http://") && !written.starts_with("https://") &&
        !written.starts_with("mailto:")) {
      continue;
    }
    std::size_t end = m.bytes.end;
    while (end > m.bytes.begin && is_cut_from_end(text[end - 1])) --end;
    // Parsed again so that the URL agrees with the shortened range. If the shortened text does not
    // parse, the detector's URL is kept while the range stays shortened.
    std::optional<URL> again = URL::parse(text.substr(m.bytes.begin, end - m.bytes.begin));
    out.push_back(ByteLink{{m.bytes.begin, end}, again ? std::move(*again) : std::move(m.url)});
  }
  return out;
}

// Byte offsets to UTF-16 units; the identity for ASCII text.
class Units {
 public:
  explicit Units(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        map_.emplace(text);
        break;
      }
    }
  }
  TextRange of(TextRange bytes) const {
    if (!map_) return bytes;
    return TextRange{map_->to_utf16(bytes.begin), map_->to_utf16(bytes.end)};
  }

 private:
  std::optional<ovix::text::Utf16Offsets> map_;
};

// A character no path holds: an ASCII character outside [A-Za-z0-9_/.~:@+-], or white space.
// Such a character is neither a word character nor any of "/.~:@-", so the pattern's
// look-behind and look-ahead answer beside it as they do at the ends of a text: a stretch
// between two of them can be searched on its own with the same result.
bool ends_stretch(std::string_view text, std::size_t pos, std::size_t& len) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    len = 1;
    const char c = static_cast<char>(b);
    const bool in_path = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || std::string_view("_/.~:@+-").find(c) !=
                                                       std::string_view::npos;
    return !in_path;
  }
  char32_t c;
  // len is set whichever answer is returned, because paths() advances by it. Non-ASCII scalars
  // other than white space stay inside the stretch.
  len = ovix::text::scalar_at(text, pos, c);
  return ovix::text::is_white_space_or_line_end(c);
}

const Regex& path_pattern() {
  static const Regex r = Regex::fixed(kPathPattern);
  return r;
}

// Ten thousand engine steps (one unit of ICU's limit) and two hundred more a byte: several
// times what a path search takes on a stretch that is not built to make it backtrack. The floor
// is small so that many short hostile stretches cannot add up to much either.
ovix::text::RegexLimits stretch_limits(std::size_t bytes) {
  // A stretch of 1000 bytes gets 1 + 20 = 21 units. The cap below keeps the value within int32_t.
  const std::size_t units = 1 + bytes / 50;
  return {static_cast<int32_t>(std::min<std::size_t>(units, 1u << 30)), 0};
}

// Appends the paths of one stretch, still in byte offsets of the whole text. next_link is carried
// from call to call and only moves forward, so stretches must be passed in text order.
void paths_in_stretch(std::string_view text, TextRange stretch, std::vector<Path>& found,
                      const std::vector<ByteLink>& links, std::size_t& next_link,
                      bool& incomplete) {
  const std::string_view s = text.substr(stretch.begin, stretch.size());
  // A cheap test that spares the regex most words: a stretch without both a slash and a dot, such
  // as "src/core" or "main.cc", yields no path.
  if (s.find('/') == std::string_view::npos || s.find('.') == std::string_view::npos) return;
  const Regex r = path_pattern().with_limits(stretch_limits(s.size()));
  bool over = false;
  const std::vector<ovix::text::RegexMatch> matches = r.all(s, &over);
  // Only ever set, never cleared, so one stretch that hits its limit marks the whole search. The
  // matches returned for it are still used.
  if (over) incomplete = true;
  for (const ovix::text::RegexMatch& m : matches) {
    if (m.bytes.size() < 2 || !m.bytes[1]) continue;
    // Capture group 1 is the path itself; its offsets are relative to the stretch and are shifted
    // to the whole text.
    const TextRange p{stretch.begin + m.bytes[1]->begin, stretch.begin + m.bytes[1]->end};
    while (next_link < links.size() && links[next_link].bytes.end <= p.begin) ++next_link;
    bool overlaps = false;
    // Looks ahead with its own index, since a link that overlaps this path may overlap the next
    // one too. Ranges are half-open, so a path that merely touches a link is kept.
    for (std::size_t i = next_link; i < links.size() && links[i].bytes.begin < p.end; ++i) {
      if (links[i].bytes.end > p.begin) overlaps = true;
    }
    if (!overlaps) found.push_back(Path{p, std::string(text.substr(p.begin, p.size()))});
  }
}

// The length of a line terminator that ends at `end` (0 when none): LF, CR, NEL, LS or PS.
std::size_t terminator_before(std::string_view text, std::size_t end) {
  if (end >= 1 && (text[end - 1] == '\n' || text[end - 1] == '\r')) return 1;
  if (end >= 2 && text.substr(end - 2, 2) == "\xC2\x85") return 2;
  if (end >= 3 && (text.substr(end - 3, 3) == "\xE2\x80\xA8" ||
                   text.substr(end - 3, 3) == "\xE2\x80\xA9")) {
    return 3;
  }
  return 0;
}

// The starts of the lines of a text: 0 and every offset after a line terminator (CR LF is one).
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> out{0};
  // Runs up to and including text.size(), so a final terminator adds a start at the very end:
  // "a\r\nb\n" gives 0, 3 and 5. The offset between CR and LF is skipped.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (terminator_before(text, i) == 0) continue;
    if (i < text.size() && text[i] == '\n' && text[i - 1] == '\r') continue;
    out.push_back(i);
  }
  return out;
}

// starts must come from line_starts of the same text: its leading 0 guarantees that a line start
// at or before the link exists.
std::string context_of(std::string_view text, const std::vector<std::size_t>& starts,
                       TextRange bytes) {
  // The line holding the link's first byte, through the line holding its last.
  const auto first = std::upper_bound(starts.begin(), starts.end(), bytes.begin) - 1;
  const std::size_t last_byte = bytes.end > bytes.begin ? bytes.end - 1 : bytes.begin;
  const auto after = std::upper_bound(starts.begin(), starts.end(), last_byte);
  // This is the start of the following line, so the slice includes the terminator, which the trim
  // removes.
  const std::size_t end = after == starts.end() ? text.size() : *after;
  const std::string_view lines = ovix::text::trim(text.substr(*first, end - *first),
                                                  ovix::text::Trim::white_space_and_line_ends);
  return ovix::text::grapheme_clip(lines, 90);
}

// Dot and dot-dot parts of an absolute path removed (RFC 3986's remove_dot_segments); a ".."
// at the root stays at the root.
std::string standardized(std::string_view path) {
  // Empty parts are dropped, so repeated slashes collapse. trailing records whether the path ended
  // in a slash, "." or "..", and the result then ends in a slash: "/a/b/../c/." becomes "/a/c/".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool trailing = false;
  // The "<=" lets a last, empty part be visited after a closing slash; without it "/a/" would lose
  // that slash.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    const bool last = slash == path.size();
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      trailing = last;
    } else if (part == ".") {
      trailing = last;
    } else if (!part.empty()) {
      parts.push_back(part);
      trailing = false;
    } else {
      trailing = last && start > 0;
    }
    start = slash + 1;
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  if (out.empty() || trailing) out += '/';
  return out;
}

}  // namespace

std::vector<Link> links(std::string_view text) {
  const Units units(text);
  std::vector<Link> out;
  for (ByteLink& l : byte_links(text)) out.push_back(Link{units.of(l.bytes), std::move(l.url)});
  return out;
}

std::vector<Path> paths(std::string_view text, bool* incomplete) {
  const std::vector<ByteLink> links = byte_links(text);
  std::vector<Path> found;
  bool gave_up = false;
  std::size_t next_link = 0;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    if (ends_stretch(text, pos, len)) {
      if (pos > start) paths_in_stretch(text, {start, pos}, found, links, next_link, gave_up);
      start = pos + len;
    }
    pos += len;
  }
  // The last stretch has no ending character after it, so the loop leaves it to be searched here.
  if (text.size() > start) paths_in_stretch(text, {start, text.size()}, found, links, next_link, gave_up);
  const Units units(text);
  // Converted last, because the overlap test and the slicing above need byte offsets.
  for (Path& p : found) p.range = units.of(p.range);
  if (incomplete != nullptr) *incomplete = gave_up;
  return found;
}

// Walks items and their links backwards, so for a URL that occurs several times the last
// occurrence supplies the context and time. Items holding "u1 u2" and then "u1" give u1 from the
// second item, then u2 from the first.
std::vector<Harvested> harvest(const std::vector<Item>& items) {
  std::vector<Harvested> out;
  std::unordered_set<std::string> seen;
  for (std::size_t i = items.size(); i-- > 0;) {
    const std::string_view text = items[i].text;
    const std::vector<ByteLink> found = byte_links(text);
    if (found.empty()) continue;
    const std::vector<std::size_t> starts = line_starts(text);
    for (std::size_t j = found.size(); j-- > 0;) {
      if (!seen.insert(found[j].url.absolute).second) continue;
      out.push_back(Harvested{found[j].url, context_of(text, starts, found[j].bytes), items[i].at});
    }
  }
  return out;
}

std::string short_(const URL& url, std::int64_t max) {
  std::string text;
  if (url.scheme == "mailto") {
    std::string_view rest = url.absolute;
    for (std::size_t at = rest.find("mailto:"); at != std::string_view::npos;
         at = rest.find("mailto:")) {
      text += rest.substr(0, at);
      text += "\u2709 ";
      rest.remove_prefix(at + 7);
    }
    text += rest;
  } else {
    text = url.host.value_or("") + url.decodedPath();
    if (url.query && !url.query->empty()) text += "?" + *url.query;
  }
  // A max below 1 counts as 1, which also keeps the conversion to an unsigned type from wrapping.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(max, 1));
  if (!ovix::text::has_graphemes(text, limit + 1)) return text;
  // One is taken off each half to leave room for the ellipsis: a limit of 40 keeps 19 graphemes at
  // each end, 39 in all. Limits of 1 to 3 leave the ellipsis alone.
  const std::size_t half = limit / 2 >= 1 ? limit / 2 - 1 : 0;
  std::string out(ovix::text::grapheme_prefix(text, half));
  out += "\u2026";
  out += ovix::text::grapheme_suffix(text, half);
  return out;
}

std::optional<URL> pathURL(std::string_view path, std::string_view home) {
  if (path.starts_with('/')) return URL::file(path);
  if (path.starts_with('~')) {
    const std::string_view rest = path.substr(1);
    // Only the bare "~" form is expanded; "~name/x" gives no URL.
    if (!rest.empty() && !rest.starts_with('/')) return std::nullopt;
    if (!home.starts_with('/')) return std::nullopt;
    if (rest.empty() || rest == "/") return URL::file(home);
    return URL::file(ovix::paths::join(home, rest.substr(1)));
  }
  if (path.starts_with("//")) return std::nullopt;
  // No directory is known here, so the path is stored percent-encoded behind "moxrel:" for
  // resolve() to decode and join.
  URL url;
  url.scheme = "moxrel";
  url.path = ovix::text::percent_encode(path, ovix::text::PercentSet::url_path);
  url.absolute = "moxrel:" + url.path;
  return url;
}

std::optional<URL> resolve(const URL& url, std::optional<std::string_view> cwd) {
  if (url.isFile()) return url;
  if (url.scheme != "moxrel" || !cwd || cwd->empty()) return std::nullopt;
  // Skips the seven bytes of "moxrel:", so absolute must begin with that prefix, as pathURL writes
  // it.
  const std::optional<std::string> relative =
      ovix::text::percent_decode(std::string_view(url.absolute).substr(7));
  if (!relative || relative->empty()) return std::nullopt;
  // Tested after decoding, since "%00" only becomes a NUL then, and a NUL would end the path early
  // in C file calls.
  if (relative->find('\0') != std::string::npos) return std::nullopt;
  if (!cwd->starts_with('/')) return std::nullopt;
  const std::string joined =
      relative->starts_with('/') ? *relative : ovix::paths::join(*cwd, *relative);
  // With cwd "/w/app", "../lib/a.cc" joins to "/w/app/../lib/a.cc" and comes out as "/w/lib/a.cc".
  return URL::file(standardized(joined));
}

}  // namespace mox::LinkFinder
