/*
 * Checks the regular expression wrapper from compiling through searching and replacing to stopping
 * at limits, then the RegexRun cursor over UTF-16 text. Patterns are run on UTF-8 strings, and a
 * match carries its byte ranges next to its UTF-16 ranges. A search cut off by a limit gives the
 * same result as one that found nothing, so a separate bool tells them apart.
 */
#include "base/text/regex.h"

#include <gtest/gtest.h>

namespace ovix::text {
namespace {

TEST(Regex, CompileReportsErrors) {
  std::string error;
  EXPECT_FALSE(Regex::compile("(unclosed", Regex::kNone, {}, &error).has_value());
  EXPECT_NE(error.find("U_REGEX"), std::string::npos) << error;
  EXPECT_TRUE(Regex::compile("\\p{L}+(?=x)").has_value());
  EXPECT_EQ(Regex::fixed("a+").pattern(), "a+");
}

TEST(Regex, OutsidePatternsAreBoundedInLength) {
  std::string error;
  EXPECT_TRUE(Regex::outside(std::string(256, 'a')).has_value());
  EXPECT_FALSE(Regex::outside(std::string(257, 'a'), Regex::kNone, &error).has_value());
  EXPECT_EQ(error, "pattern longer than 256 UTF-16 units");
  // Counted in UTF-16 units: 128 emoji are 256 units.
  std::string emoji;
  // Each emoji is four bytes, so the string has 512 bytes and a limit counted in bytes would
  // refuse it.
  for (int i = 0; i < 128; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_TRUE(Regex::outside(emoji).has_value());
  EXPECT_FALSE(Regex::outside(emoji + "a").has_value());
}

TEST(Regex, MatchesGiveBytesAndUnits) {
  const Regex r = Regex::fixed("(\\p{L}+)-(\\d+)?");
  // The emoji fills bytes 0 to 3 and units 0 to 1, and é takes two bytes but one unit. So café-12
  // covers bytes 5 to 13 but units 3 to 10, ends excluded.
  const std::string text = "\xF0\x9F\x98\x80 caf\xC3\xA9-12 x- ";
  const auto all = r.all(text);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].range(), (TextRange{5, 13}));
  EXPECT_EQ(*all[0].units[0], (TextRange{3, 10}));
  EXPECT_EQ(all[0].group(text, 1), "caf\xC3\xA9");
  EXPECT_EQ(all[0].group(text, 2), "12");
  EXPECT_EQ(all[1].group(text, 1), "x");
  // The optional digits are missing after "x-", so the group has no range; group() gives an empty
  // text for it and also for group 7, which the pattern does not have.
  EXPECT_FALSE(all[1].bytes[2].has_value());
  EXPECT_EQ(all[1].group(text, 2), "");
  EXPECT_EQ(all[1].group(text, 7), "");

  // The start is a byte offset: 6 is the a of café, so the match loses its c. A start beyond the
  // end finds nothing.
  const auto from = r.first(text, 6);
  ASSERT_TRUE(from.has_value());
  EXPECT_EQ(from->group(text, 0), "af\xC3\xA9-12");
  EXPECT_FALSE(r.first(text, text.size() + 1).has_value());
  EXPECT_EQ(r.count(text), 2u);
}

TEST(Regex, FlagsAndWholeMatches) {
  EXPECT_TRUE(Regex::fixed("abc", Regex::kCaseInsensitive).matches("ABC"));
  EXPECT_FALSE(Regex::fixed("abc").matches("ABC"));
  // matches() needs the whole text to fit the pattern, while contains() accepts a match anywhere.
  EXPECT_FALSE(Regex::fixed("b").matches("abc"));
  EXPECT_TRUE(Regex::fixed("b").contains("abc"));
  EXPECT_TRUE(Regex::fixed("(?i)^\\s*hello$").matches("  HeLLo"));
  EXPECT_EQ(Regex::fixed("^x", Regex::kAnchorsMatchLines).count("x\nx\ny"), 2u);
  EXPECT_EQ(Regex::fixed("^x").count("x\nx\ny"), 1u);
  EXPECT_TRUE(Regex::fixed("a.b", Regex::kDotMatchesLineEnds).contains("a\nb"));
  EXPECT_FALSE(Regex::fixed("a.b").contains("a\nb"));
  EXPECT_TRUE(Regex::fixed("a.b", Regex::kLiteral).contains("xa.by"));
  EXPECT_FALSE(Regex::fixed("a.b", Regex::kLiteral).contains("axb"));
  EXPECT_TRUE(Regex::fixed("a b # comment", Regex::kComments).contains("ab"));
  // Empty matches advance one character at a time.
  EXPECT_EQ(Regex::fixed("x*").count("ab"), 3u);
}

TEST(Regex, ReplaceAllUsesTemplates) {
  const Regex r = Regex::fixed("(\\w+)@(\\w+)");
  std::size_t n = 99;
  EXPECT_EQ(r.replace_all("mail bob@home and amy@work", "$2:$1", &n), "mail home:bob and work:amy");
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(r.replace_all("nothing here", "x", &n), "nothing here");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Regex::fixed("a").replace_all("banana", "\\$", &n), "b$n$n$");
  EXPECT_EQ(Regex::fixed("\\d").replace_all("\xC3\xA9" "1\xF0\x9F\x98\x80" "2", "#"),
            "\xC3\xA9#\xF0\x9F\x98\x80#");
  // A template naming a group the pattern lacks replaces nothing.
  EXPECT_EQ(Regex::fixed("a").replace_all("abc", "$3", &n), "abc");
  EXPECT_EQ(n, 0u);
}

TEST(Regex, LimitsEndRunawayMatchesAsNoMatch) {
  // Nested quantifiers can split 40 letters in 2^39 ways, and the ! keeps $ from matching after
  // them, so backtracking would practically never end without a limit.
  const std::string hostile = std::string(40, 'a') + "!";
  bool over = false;
  const Regex nested = Regex::fixed("(a+)+$", Regex::kNone, kOutsideLimits);
  EXPECT_FALSE(nested.contains(hostile, &over));
  EXPECT_TRUE(over);

  // Reset before the call so that a true value afterwards can only come from that call.
  over = false;
  EXPECT_EQ(nested.count(hostile, &over), 0u);
  EXPECT_TRUE(over);

  over = false;
  std::size_t n = 7;
  EXPECT_EQ(nested.replace_all(hostile, "x", &n, &over), hostile);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(over);

  over = false;
  EXPECT_FALSE(nested.matches(hostile, &over));
  EXPECT_TRUE(over);

  // A deep backtracking stack trips the stack limit.
  const Regex deep = Regex::fixed("(?:a|b)*c", Regex::kNone, RegexLimits{0, 1 << 12});
  over = false;
  EXPECT_FALSE(deep.contains(std::string(100000, 'a'), &over));
  EXPECT_TRUE(over);

  // The same pattern without limits on a harmless text is not flagged.
  over = false;
  EXPECT_TRUE(nested.with_limits({}).contains("aaa", &over));
  EXPECT_FALSE(over);
}

}  // namespace
}  // namespace ovix::text

namespace ovix::text {
namespace {

TEST(RegexRun, ContinuesOrMatchesAtAPosition) {
  const Regex r = Regex::fixed("ab+");
  const icu::UnicodeString text(u"xabbb ab a");
  RegexRun run(r, text);
  EXPECT_EQ(run.next(), (TextRange{1, 5}));
  EXPECT_EQ(run.next(), (TextRange{6, 8}));
  EXPECT_EQ(run.next(), std::nullopt);
  // match_at() still works after next() has run out, so it does not depend on where the search
  // stopped.
  EXPECT_EQ(run.match_at(1), (TextRange{1, 5}));
  EXPECT_EQ(run.match_at(0), std::nullopt);  // anchored: no search forward
  EXPECT_EQ(run.match_at(99), std::nullopt);
  EXPECT_FALSE(run.over_limit());

  const Regex nested = Regex::fixed("(a+)+$", Regex::kNone, kOutsideLimits);
  const icu::UnicodeString hostile(u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
  RegexRun stuck(nested, hostile);
  EXPECT_EQ(stuck.match_at(0), std::nullopt);
  EXPECT_TRUE(stuck.over_limit());
  EXPECT_EQ(stuck.next(), std::nullopt);
}

}  // namespace
}  // namespace ovix::text
