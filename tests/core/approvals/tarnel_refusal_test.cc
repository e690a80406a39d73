/*
 * Checks how TarnelRefusal::last() finds the most recent tarnel refusal in a piece of output. It
 * takes the text and a count of non-empty trailing lines to look at, and returns the kind of
 * refusal with the names it concerns, or nullopt. The not-armed texts come mostly from notArmed(),
 * the Keychain ones are written out, and two transcripts are read from the source tree.
 */
#include "core/approvals/tarnel_refusal.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "file_text.h"
#include "test_paths.h"

namespace mox {
namespace {

using K = TarnelRefusal::Kind;

const std::string kFixtures = ovix::test::source_dir() + "/tests/core/approvals/fixtures/";

// The count in the text stays at 2 however many names are passed. The tests below give it one or
// three names and still expect a match, so the parser must not hold the list to that number.
std::string notArmed(std::string_view names, std::string_view dash = "\u2014") {
  return "tarnel: refusing to prompt (stdin is not a tty); 2 name(s) not armed for unattended "
         "reads: " + std::string(names) + " " + std::string(dash) +
         " arm with `tarnel arm FOO BAR_2` first";
}

// Pins the patterns by length, the first in characters and the second in bytes. An edit that
// changes either length fails here and needs the number updated with it.
TEST(TarnelRefusal, PatternsAreTheToolsOwn) {
  EXPECT_EQ(ovix::utf8::count_chars(TarnelRefusal::notArmedPattern), 155u);
  EXPECT_EQ(TarnelRefusal::aclPattern.size(), 60u);
}

TEST(TarnelRefusal, NotArmedWithEveryDash) {
  // A real dash, two hyphens, the six-character JSON escape, and a run mixing these forms must all
  // end the name list.
  for (const std::string_view dash : {"\u2014", "--", "\\u2014", "-\u2014\\u2014"}) {
    SCOPED_TRACE(dash);
    EXPECT_EQ(TarnelRefusal::last("earlier\n" + notArmed("FOO, BAR_2", dash) + "\n", 10),
              (TarnelRefusal{K::notArmed, {"FOO", "BAR_2"}}));
  }
  // The list is split at commas, with blanks trimmed, empty pieces dropped and repeats kept, so
  // "A,,B , A" gives A, B, A.
  EXPECT_EQ(TarnelRefusal::last(notArmed("A,,B , A"), 1), (TarnelRefusal{K::notArmed, {"A", "B", "A"}}));
}

TEST(TarnelRefusal, KeychainGathersTheLine) {
  EXPECT_EQ(TarnelRefusal::last("tarnel: FOO: the Keychain ACL layer would prompt", 1),
            (TarnelRefusal{K::keychainACL, {"FOO"}}));
  // Keychain refusals name one key each, so all matches on the line are joined in order of first
  // appearance. Unlike the not-armed list, a repeat is dropped: FOO, BAR_2, FOO gives FOO, BAR_2.
  EXPECT_EQ(TarnelRefusal::last("tarnel: FOO: the Keychain ACL layer would prompt; tarnel: BAR_2: "
                                "the Keychain ACL layer would prompt, tarnel: FOO: the Keychain ACL "
                                "layer would prompt",
                                1),
            (TarnelRefusal{K::keychainACL, {"FOO", "BAR_2"}}));
}

TEST(TarnelRefusal, LatestLineWinsAndTheWindowCounts) {
  const std::string acl = "tarnel: KEY: the Keychain ACL layer would prompt";
  EXPECT_EQ(TarnelRefusal::last(notArmed("FOO") + "\n" + acl, 5)->kind, K::keychainACL);
  EXPECT_EQ(TarnelRefusal::last(acl + "\n" + notArmed("FOO"), 5)->kind, K::notArmed);
  // Within one line the not-armed refusal goes first, and its last match counts.
  EXPECT_EQ(TarnelRefusal::last(acl + " " + notArmed("FOO") + " " + notArmed("BAR"), 1),
            (TarnelRefusal{K::notArmed, {"BAR"}}));
  // Empty lines do not count towards the window.
  EXPECT_EQ(TarnelRefusal::last(acl + "\n\n\nother\n\n", 2)->kind, K::keychainACL);
  // The last two non-empty lines are "other" and "more", which leaves the refusal just outside the
  // window.
  EXPECT_EQ(TarnelRefusal::last(acl + "\nother\nmore\n", 2), std::nullopt);
}

TEST(TarnelRefusal, NearMissesAndEmptyInput) {
  EXPECT_EQ(TarnelRefusal::last("Tarnel: FOO: the Keychain ACL layer would prompt", 1), std::nullopt);
  // The opening and the name are right, but the words after the dash are not the tool's, so the
  // opening alone is no match.
  EXPECT_EQ(TarnelRefusal::last("tarnel: refusing to prompt (stdin is not a tty); 2 name(s) not "
                                "armed for unattended reads: FOO \u2014 then arm it",
                                1),
            std::nullopt);
  EXPECT_EQ(TarnelRefusal::last("tarnel: FOO: the Keychain ACL layer would prompt", 0), std::nullopt);
  EXPECT_EQ(TarnelRefusal::last("", 5), std::nullopt);
  EXPECT_EQ(TarnelRefusal::last("tarnel: nothing here\n", 5), std::nullopt);
  // A negative window finds nothing, just like 0. Converted to an unsigned count it would become
  // huge and find the line.
  EXPECT_EQ(TarnelRefusal::last("tarnel: FOO: the Keychain ACL layer would prompt", -3), std::nullopt);
}

TEST(TarnelRefusal, TranscriptFixtures) {
  // Agent transcripts as JSON lines, the dash escaped by the JSON writer in one of them.
  EXPECT_EQ(TarnelRefusal::last(ovix::test::file_text(kFixtures + "refusal_not_armed.jsonl"), 64),
            (TarnelRefusal{K::notArmed, {"OPENAI_API_KEY", "GH_TOKEN"}}));
  EXPECT_EQ(TarnelRefusal::last(ovix::test::file_text(kFixtures + "refusal_keychain.jsonl"), 64),
            (TarnelRefusal{K::keychainACL, {"STRIPE_KEY"}}));
}

// Each repeat matches up to "9 x" and then fails, which is costly for a matcher that rescans or
// backtracks. The second input is one name of a megabyte with no dash after it. No time is
// asserted, so a slowdown shows in how long the test runs.
TEST(TarnelRefusal, LongLinesStayCheap) {
  // A line of several megabytes full of the tool's name, then a refusal at its end.
  std::string line;
  while (line.size() < (4u << 20)) line += "tarnel: refusing to prompt (stdin is not a tty); 9 x ";
  line += notArmed("LATE");
  std::string names(1u << 20, 'A');
  const std::string longNames = "tarnel: refusing to prompt (stdin is not a tty); 1 name(s) not armed "
                                "for unattended reads: " + names;
  EXPECT_EQ(TarnelRefusal::last(line, 1), (TarnelRefusal{K::notArmed, {"LATE"}}));
  EXPECT_EQ(TarnelRefusal::last(longNames, 1), std::nullopt);
}

}  // namespace
}  // namespace mox
