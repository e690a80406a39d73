// Links and paths in arbitrary text. Every range lies inside the text, in order and without
// overlap, covers what it says (a link's text begins with its scheme and ends in no cut
// punctuation, a path's range covers its path), no path overlaps a link, and a harvest keeps
// each link once. Short texts are also searched for paths as one whole text with ICU, which the
// stretch-by-stretch search must agree with unless it gave a stretch up at its step limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "base/text/regex.h"
#include "base/text/utf16.h"
#include "base/utf8.h"
#include "core/text/link_finder.h"
#include "fuzz_check.h"

namespace {

std::string covered(const icu::UnicodeString& u, ovix::text::TextRange r) {
  return ovix::text::from_utf16(u, r.begin, r.end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const icu::UnicodeString u = ovix::text::to_utf16(text);
  const auto units = static_cast<std::size_t>(u.length());

  const auto links = mox::LinkFinder::links(text);
  std::size_t at = 0;
  for (const auto& l : links) {
    check(l.range.begin >= at && l.range.begin < l.range.end && l.range.end <= units);
    at = l.range.end;
    const std::string written = covered(u, l.range);
    check(std::string_view(".,;:!?)]'\"\\`>").find(written.back()) == std::string_view::npos);
    std::string head = written.substr(0, 8);
    for (char& c : head) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    check(head.starts_with("http://") || head.starts_with("https://") ||
          head.starts_with("mailto:"));
    mox::LinkFinder::short_(l.url, static_cast<std::int64_t>(size % 40) - 2);
  }

  bool gave_up = false;
  const auto paths = mox::LinkFinder::paths(text, &gave_up);
  at = 0;
  for (const auto& p : paths) {
    check(p.range.begin >= at && p.range.begin < p.range.end && p.range.end <= units);
    at = p.range.end;
    check(covered(u, p.range) == p.path || !ovix::utf8::is_valid(text));
    for (const auto& l : links) check(p.range.end <= l.range.begin || l.range.end <= p.range.begin);
    if (auto url = mox::LinkFinder::pathURL(p.path, "/home/u")) {
      if (auto file = mox::LinkFinder::resolve(*url, "/work")) check(file->isFile());
    }
  }
  if (size <= 2048) {
    // The whole text searched at once, links set aside.
    static const ovix::text::Regex whole = ovix::text::Regex::fixed(mox::LinkFinder::kPathPattern);
    bool over = false;
    std::vector<ovix::text::TextRange> expected;
    for (const auto& m : whole.all(text, &over)) {
      const ovix::text::TextRange r = *m.units[1];
      bool overlaps = false;
      for (const auto& l : links) overlaps = overlaps || (r.begin < l.range.end && l.range.begin < r.end);
      if (!overlaps) expected.push_back(r);
    }
    if (!over && !gave_up) {
      check(expected.size() == paths.size());
      for (std::size_t i = 0; i < paths.size(); ++i) check(expected[i] == paths[i].range);
    }
  }

  const std::string half = text.substr(0, size / 2);
  const auto harvested = mox::LinkFinder::harvest({{half, 1.0}, {text, std::nullopt}});
  std::set<std::string> seen;
  for (const auto& h : harvested) check(seen.insert(h.url.absolute).second);
  return 0;
}
