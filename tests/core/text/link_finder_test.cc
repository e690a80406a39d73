/*
 * Tests finding links and file paths in plain text, collecting links from several texts,
 * shortening them for display and turning paths into URLs. Ranges count UTF-16 units, so the
 * helpers cut the covered text back out for comparison. A relative path takes two steps: pathURL
 * wraps it in a "moxrel:" URL, and resolve later joins it to a folder to give a "file:" URL.
 */
#include "core/text/link_finder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/utf16.h"
#include "core/text/link_detector.h"

namespace mox {
namespace {

using ovix::text::TextRange;

struct Found {
  std::string text;  // the text the range covers
  std::string url;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.text << ", " << f.url << "}";
}

// Cuts in UTF-16, because the offsets do not fit the UTF-8 bytes once a character outside ASCII
// comes before them.
std::string covered(const std::string& text, TextRange units) {
  const icu::UnicodeString u = ovix::text::to_utf16(text);
  return ovix::text::from_utf16(u, units.begin, units.end);
}

std::vector<Found> found_links(const std::string& text) {
  std::vector<Found> out;
  for (const auto& l : LinkFinder::links(text)) out.push_back({covered(text, l.range), l.url.absolute});
  return out;
}

std::vector<std::string> found_paths(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& p : LinkFinder::paths(text)) {
    // Checked for every path found: a suffix such as ":42:7" must lie outside the range, not just
    // be missing from the path.
    EXPECT_EQ(covered(text, p.range), p.path);
    out.push_back(p.path);
  }
  return out;
}

TEST(LinkFinder, LinksLoseTheirTrailingPunctuation) {
  const struct {
    std::string text;
    std::vector<Found> links;
  } cases[] = {
      {"See https://example.com/docs.", {{"https://example.com/docs", "https://example.com/docs"}}},
      {"(see https://example.com/a)", {{"https://example.com/a", "https://example.com/a"}}},
      {"https://en.example.org/wiki/Foo_(bar)).",
       {{"https://en.example.org/wiki/Foo_(bar", "https://en.example.org/wiki/Foo_(bar"}}},
      {"go to example.com or bob@example.com", {}},
      {"HTTPS://EXAMPLE.COM/X", {{"HTTPS://EXAMPLE.COM/X", "HTTPS://EXAMPLE.COM/X"}}},
      {"ftp://example.com/file.txt", {}},
      {"write mailto:bob@example.com?subject=hi!",
       {{"mailto:bob@example.com?subject=hi", "mailto:bob@example.com?subject=hi"}}},
      {"<https://a.example/x>\"", {{"https://a.example/x", "https://a.example/x"}}},
      {"two: http://a.example, http://b.example;",
       {{"http://a.example", "http://a.example"}, {"http://b.example", "http://b.example"}}},
      {"xhttp://a.example is no link", {}},
      {"http:// alone, http://., http:///path", {}},
      {"https://ex.example/a b", {{"https://ex.example/a", "https://ex.example/a"}}},
      // Characters that may not stand in a URL are encoded in the URL, not in the range.
      {"https://ex.example/caf\u00e9{1}",
       {{"https://ex.example/caf\u00e9{1}", "https://ex.example/caf%C3%A9%7B1%7D"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found_links(c.text), c.links) << c.text;
}

TEST(LinkFinder, RangesCountUtf16Units) {
  // The "é", the emoji and two spaces take 1 + 2 + 2 = 5 units before the link, which is 19 long
  // and so ends at 24. Counted in bytes it would start at 8.
  const std::string text = "\u00e9 \U0001F600 https://x.example/p \U0001F600";
  const auto links = LinkFinder::links(text);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].range, (TextRange{5, 24}));
  const auto paths = LinkFinder::paths("\U0001F600 src/a.c");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].range, (TextRange{3, 10}));
}

TEST(LinkFinder, Paths) {
  // A path needs both a slash and a short ending: "notes.txt" lacks the first, and "verylongext"
  // is too long. The ending must also finish the path, so "a/b.c/d" gives nothing. A path may not
  // begin right after ":" or "~", while "+" and "@" belong to it. Line and column numbers are left
  // off.
  const struct {
    std::string text;
    std::vector<std::string> paths;
  } cases[] = {
      {"error in src/app/main.c:42:7 here", {"src/app/main.c"}},
      {"see ~/notes/plan.md and ../lib/util.c", {"~/notes/plan.md", "../lib/util.c"}},
      {"/usr/local/include/x.h:3", {"/usr/local/include/x.h"}},
      {"just notes.txt", {}},
      {"https://example.com/a/b.html", {}},
      {"a/b.c/d", {}},
      {"a/b.c_ and a/b.c1x/", {}},
      {"(./build/out.log)", {"./build/out.log"}},
      {"x:a/b.c y~a/b.c", {}},
      {"+a/b.c @b/c.d", {"+a/b.c", "@b/c.d"}},
      {"docs/caf\u00e9/men\u00fc.md", {"docs/caf\u00e9/men\u00fc.md"}},
      {"src/main.c:12:7:9 and src/x.verylongext", {"src/main.c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(found_paths(c.text), c.paths) << c.text;
}

TEST(LinkFinder, StretchesBuiltToBacktrackGiveUpTheirPathsNotTheText) {
  // Every "a" after a "+" may start a path that runs to the end of the stretch: searched as
  // one text, the pattern takes time in the square of its length.
  std::string hostile;
  for (int i = 0; i < 100000; ++i) hostile += "a+";
  hostile += "/.";
  bool incomplete = false;
  // Spaces set the hostile stretch apart from its neighbours. Only that stretch is given up, the
  // paths on both sides are still found, and the flag reports that something was skipped.
  const auto paths = LinkFinder::paths("ok/one.c " + hostile + " ok/two.c", &incomplete);
  std::vector<std::string> got;
  for (const auto& p : paths) got.push_back(p.path);
  EXPECT_EQ(got, (std::vector<std::string>{"ok/one.c", "ok/two.c"}));
  EXPECT_TRUE(incomplete);
  // The flag still holds true from the call before, so this also shows that paths clears it.
  LinkFinder::paths("ok/one.c ok/two.c", &incomplete);
  EXPECT_FALSE(incomplete);

  std::string detector_food;
  // Half a million characters of near-links: the check is for an empty result, but a slow search
  // would show in the running time.
  for (int i = 0; i < 100000; ++i) detector_food += "a:///";
  EXPECT_TRUE(LinkFinder::links(detector_food).empty());
}

TEST(LinkFinder, HarvestKeepsEachLinkOnceNewestFirst) {
  const std::string older = "first https://a.example/x then https://b.example/y";
  const std::string newer = "line one\n  again https://a.example/x here  \nline three";
  // The texts go in oldest first and the links come out newest first. The link found in both texts
  // keeps the time and context of the newer one. The context is the trimmed line around the link,
  // not the whole text.
  const auto h = LinkFinder::harvest({{older, 100.0}, {newer, 200.0}});
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].url.absolute, "https://a.example/x");
  EXPECT_EQ(h[0].context, "again https://a.example/x here");
  EXPECT_EQ(h[0].at, 200.0);
  EXPECT_EQ(h[1].url.absolute, "https://b.example/y");
  EXPECT_EQ(h[1].context, older);
  EXPECT_EQ(h[1].at, 100.0);

  // Within one text the last of two equal links wins; no time stays no time.
  const auto same = LinkFinder::harvest({{"https://c.example\r\nagain https://c.example", {}}});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].context, "again https://c.example");
  EXPECT_FALSE(same[0].at.has_value());

  // The context is held to 90 characters, 89 and the ellipsis, even though the link itself is then
  // cut away.
  const std::string long_line = std::string(100, 'w') + " https://d.example";
  const auto cut = LinkFinder::harvest({{long_line, {}}});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].context, std::string(89, 'w') + "\u2026");
}

TEST(LinkFinder, ShortForms) {
  // The scheme is dropped before counting. A limit of 12 keeps 5 characters at each end around the
  // ellipsis, 11 in all; limits of 3 and below leave the ellipsis alone.
  const URL web = *URL::parse("https://example.com/abcdefghijklmnop");  // 28 characters
  EXPECT_EQ(LinkFinder::short_(web, 12), "examp\u2026lmnop");
  EXPECT_EQ(LinkFinder::short_(web, 28), "example.com/abcdefghijklmnop");
  EXPECT_EQ(LinkFinder::short_(web, 3), "\u2026");
  EXPECT_EQ(LinkFinder::short_(web, 2), "\u2026");
  EXPECT_EQ(LinkFinder::short_(web, 0), "\u2026");
  // Escapes are decoded in the path but kept in the query, so "%20" turns into a space only in the
  // first. An empty query loses its "?".
  EXPECT_EQ(LinkFinder::short_(*URL::parse("https://x.example/a%20b?q=1&r=%20"), 100),
            "x.example/a b?q=1&r=%20");
  EXPECT_EQ(LinkFinder::short_(*URL::parse("https://x.example/?"), 100), "x.example/");
  EXPECT_EQ(LinkFinder::short_(*URL::parse("mailto:bob@example.com?subject=Hi"), 100),
            "\u2709 bob@example.com?subject=Hi");
  // Characters, not bytes, at both ends.
  EXPECT_EQ(LinkFinder::short_(*URL::parse("https://x.example/\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), 6),
            "x.\u2026\u00e9\u00e9");
}

TEST(LinkFinder, PathsBecomeUrlsAndResolveAgainstTheirFolder) {
  // The home folder matters only for paths that start with "~/"; this one stays relative until
  // resolve is given a folder.
  const auto rel = LinkFinder::pathURL("src/main.c", "/home/u");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->absolute, "moxrel:src/main.c");
  EXPECT_EQ(LinkFinder::resolve(*rel, "/home/u/proj")->absolute, "file:///home/u/proj/src/main.c");
  EXPECT_EQ(LinkFinder::resolve(*LinkFinder::pathURL("../lib/./util.c", ""), "/home/u/proj/")
                ->absolute,
            "file:///home/u/lib/util.c");
  // "#" has to be encoded, or the rest of the name would be read as a fragment.
  EXPECT_EQ(LinkFinder::resolve(*LinkFinder::pathURL("my notes/a#1.md", ""), "/w")->absolute,
            "file:///w/my%20notes/a%231.md");
  // Steps above the root stop at the root.
  EXPECT_EQ(LinkFinder::resolve(*LinkFinder::pathURL("../../../../x.c", ""), "/a")->absolute,
            "file:///x.c");
  EXPECT_EQ(LinkFinder::pathURL("~/notes/plan.md", "/home/u")->absolute,
            "file:///home/u/notes/plan.md");
  EXPECT_EQ(LinkFinder::pathURL("/etc/hosts", "")->absolute, "file:///etc/hosts");
  // "~/" cannot be expanded without a home folder, and the home of another user, as in "~bob", is
  // refused even with one.
  EXPECT_FALSE(LinkFinder::pathURL("~/notes/plan.md", ""));
  EXPECT_FALSE(LinkFinder::pathURL("~bob/plan.md", "/home/u"));

  const URL file = URL::file("/x/y.c");
  // A file URL is already complete and comes back unchanged without a folder. Other schemes are
  // refused, and a relative path needs an absolute folder.
  EXPECT_EQ(LinkFinder::resolve(file, std::nullopt), file);
  EXPECT_FALSE(LinkFinder::resolve(*URL::parse("https://example.com/a.c"), "/w"));
  EXPECT_FALSE(LinkFinder::resolve(*rel, std::nullopt));
  EXPECT_FALSE(LinkFinder::resolve(*rel, ""));
  EXPECT_FALSE(LinkFinder::resolve(*rel, "relative/folder"));
  EXPECT_FALSE(LinkFinder::resolve(*URL::parse("moxrel:"), "/w"));
  EXPECT_FALSE(LinkFinder::resolve(*URL::parse("moxrel:%C3"), "/w"));    // not UTF-8
  EXPECT_FALSE(LinkFinder::resolve(*URL::parse("moxrel:a%00b"), "/w"));  // a NUL
  // The scheme is compared exactly, unlike those of web links in running text.
  EXPECT_FALSE(LinkFinder::resolve(*URL::parse("MOXREL:a.c"), "/w"));
}

}  // namespace
}  // namespace mox
