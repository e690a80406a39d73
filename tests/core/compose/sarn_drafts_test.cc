/*
 * Checks that unsent text follows its owner and that prompt lines vary. switchTo() saves the
 * field's text under the current owner, makes the new one current and returns the draft to show;
 * close() forgets an owner's draft. pick() draws a line other than the last one, using the
 * caller's generator.
 */
#include "core/compose/sarn_drafts.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "base/text/graphemes.h"
#include "core/compose/sarn_prompts.h"

namespace mox {
namespace {

TEST(SarnDrafts, DraftsFollowTheirOwner) {
  SarnDrafts d;
  EXPECT_EQ(d.switchTo("A", "typed before any owner"), "");  // nothing saved
  EXPECT_EQ(d.owner(), "A");
  EXPECT_EQ(d.draft("A"), std::nullopt);

  // The text passed in belongs to A, the owner being left, not to B.
  EXPECT_EQ(d.switchTo("B", "hello"), "");
  EXPECT_EQ(d.draft("A"), "hello");
  EXPECT_EQ(d.switchTo("A", "  for b \n"), "hello");  // saved exactly, not trimmed
  EXPECT_EQ(d.draft("B"), "  for b \n");
  EXPECT_EQ(d.draft("A"), "hello");  // the returned draft stays saved

  // nullopt means no switch took place, which differs from the "" given for a new owner without a
  // draft.
  EXPECT_EQ(d.switchTo("A", "changed"), std::nullopt);  // already current: nothing saved
  EXPECT_EQ(d.draft("A"), "hello");

  EXPECT_EQ(d.switchTo("B", ""), "  for b \n");  // an empty field drops A's draft
  EXPECT_EQ(d.draft("A"), std::nullopt);
}

TEST(SarnDrafts, Close) {
  SarnDrafts d;
  d.switchTo("A", "");
  d.switchTo("B", "for a");
  d.switchTo("A", "for b");
  EXPECT_FALSE(d.close("B"));  // another owner: only its draft goes
  EXPECT_EQ(d.draft("B"), std::nullopt);
  EXPECT_EQ(d.owner(), "A");

  EXPECT_TRUE(d.close("A"));
  EXPECT_EQ(d.owner(), std::nullopt);
  EXPECT_EQ(d.draft("A"), std::nullopt);
  EXPECT_EQ(d.switchTo("C", "lost: no owner to keep it"), "");
  EXPECT_EQ(d.switchTo("D", ""), "");
  EXPECT_EQ(d.draft("C"), std::nullopt);
  EXPECT_FALSE(d.close("nobody"));
}

TEST(SarnPrompts, LinesAreDistinctAndOfTheirLength) {
  std::set<std::string_view> seen;
  for (std::string_view line : SarnPrompts::all) {
    const std::size_t n = ovix::text::grapheme_count(line);
    EXPECT_GE(n, 27u) << line;
    EXPECT_LE(n, 43u) << line;
    EXPECT_TRUE(seen.insert(line).second) << line;
  }
}

TEST(SarnPrompts, PickNeverRepeatsTheLastLine) {
  // The fixed seed makes the draws repeat from run to run, so the coverage checks below do not
  // fail now and then by chance.
  std::mt19937_64 rng(7);
  std::set<std::string_view> fromNone;
  for (int i = 0; i < 2000; ++i) fromNone.insert(SarnPrompts::pick(std::nullopt, rng));
  EXPECT_EQ(fromNone.size(), SarnPrompts::all.size());  // every line can come up

  std::set<std::string_view> afterThird;
  for (int i = 0; i < 2000; ++i) {
    const std::string_view line = SarnPrompts::pick(SarnPrompts::all[2], rng);
    EXPECT_NE(line, SarnPrompts::all[2]);
    afterThird.insert(line);
  }
  // One less than the whole list: the excluded line is missing and the others all came up.
  EXPECT_EQ(afterThird.size(), SarnPrompts::all.size() - 1);

  std::string_view last = SarnPrompts::all.front();
  for (int i = 0; i < 200; ++i) {
    const std::string_view next = SarnPrompts::pick(last, rng);
    EXPECT_NE(next, last);
    last = next;
  }
}

TEST(SarnPrompts, SameSeedSameLines) {
  std::mt19937_64 a(42), b(42);
  // "x" is too short to be a line, so it excludes nothing; both generators must advance alike for
  // the picks to stay equal.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SarnPrompts::pick("x", a), SarnPrompts::pick("x", b));
}

}  // namespace
}  // namespace mox
