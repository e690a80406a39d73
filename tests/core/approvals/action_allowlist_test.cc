/*
 * Checks how allowed actions are read from text: good entries come back in file order, and a
 * defect becomes a problem line with its line number while reading goes on. Whole texts go through
 * parse first, then the small grammar functions are tried alone, and load is tried last on real
 * files. A comparison with an empty Read covers both lists, so it means no entries and no
 * problems.
 */
#include "core/approvals/action_allowlist.h"

#include <string>

#include <gtest/gtest.h>

#include "approvals_fixture.h"

namespace mox {
namespace {

using ActionAllowlist::parse;
using Strings = std::vector<std::string>;

// Covers both names with one message. It is reported at the entry's header line, also when a name
// is missing altogether.
const std::string kIdRule = "project and name must be [a-z0-9-_], 1\u2013" "64";
// Reported at the entry's header line for a run that is a plain string, is empty, holds an empty
// argument or couldn't be read.
const std::string kRunRule = "run must be a non-empty array of strings (an argv, never a shell string)";

TEST(ActionAllowlist, EmptyAndCommentOnlyFilesHoldNothing) {
  EXPECT_EQ(parse(""), ActionAllowlist::Read{});
  EXPECT_EQ(parse("# actions\n\n   \t\n# more\n"), ActionAllowlist::Read{});
}

TEST(ActionAllowlist, ReadsEntriesInFileOrder) {
  const auto read = parse(R"(# what agents may run
[[action]]
project = "web"   # the shop
name = "deploy"
run = ["sh", "-c", "echo hi"]
note = "ignored"

[[action]]
	project="web"
	name="test-1"
	run = [ "make" ,"test", ]
	name = "test_2"
)");
  // The unknown key "note" in the first entry is passed over without a problem line.
  EXPECT_EQ(read.problems, Strings{});
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0], (ActionEntry{"web", "deploy", {"sh", "-c", "echo hi"}}));
  // The second entry gives its name twice and the later value wins, so "test-1" is gone. Leading
  // tabs, missing spaces around = and a trailing comma are all accepted.
  EXPECT_EQ(read.entries[1], (ActionEntry{"web", "test_2", {"make", "test"}}));
}

TEST(ActionAllowlist, EveryDefectIsAProblemLine) {
  const auto read = parse(R"(name = "early"
[action]
[[action]]
project = "web"
name = "Deploy"
run = ["x"]
[[action]]
project = "web"
name = "a"
run = "make deploy"
[[action]]
project = "web"
name = "b"
run = []
[[action]]
project = "web"
name = "c"
run = ["make", ""]
[[action]]
project = "web"
name = "d"
run = ["echo", "a,b"]
[[action]]
project = "web"
name = "e"
run = ["first"]
[[action]]
project = "web"
name = "e"
run = ["second"]
[[ action ]]
[[action]]
project = "has#hash"
name = "f"
run = ["x"]
project = web
[[action]]
project = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
name = "g"
run = ["x"]
[[action]]
)");
  EXPECT_EQ(read.problems, (Strings{
                               "line 1: not understood",
                               "line 2: not understood",
                               "line 3: " + kIdRule,
                               "line 7: " + kRunRule,
                               "line 11: " + kRunRule,
                               "line 15: " + kRunRule,
                               "line 22: run value not understood",
                               "line 19: " + kRunRule,
                               "line 31: not understood",
                               "line 27: duplicate web/e, first kept",
                               "line 36: project value not understood",
                               "line 32: " + kIdRule,
                               "line 37: " + kIdRule,
                               "line 41: " + kIdRule,
                           }));
  ASSERT_EQ(read.entries.size(), 1u);
  // The later web/e is dropped, so a repeated entry can't replace the command of an earlier one.
  EXPECT_EQ(read.entries[0], (ActionEntry{"web", "e", {"first"}}));
}

TEST(ActionAllowlist, GrammarSteps) {
  // A # inside quotes is text, and only one outside them starts a comment. The space before the
  // comment stays.
  EXPECT_EQ(ActionAllowlist::stripComment(R"(a = "x#y" # z)"), R"(a = "x#y" )");
  EXPECT_EQ(ActionAllowlist::stripComment(R"(a = "x" "#" # z)"), R"(a = "x" "#" )");
  EXPECT_EQ(ActionAllowlist::quoted(R"("")"), "");
  EXPECT_EQ(ActionAllowlist::quoted(R"("a b")"), "a b");
  // There are no escapes, so any backslash is refused, as are single quotes, bare words and a
  // space after the closing quote.
  for (const char* bad : {R"(")", R"("a\"b")", R"("a\b")", R"('a')", R"("a" )", "a"}) {
    EXPECT_FALSE(ActionAllowlist::quoted(bad)) << bad;
  }
  EXPECT_EQ(ActionAllowlist::array("[]"), Strings{});
  // Pieces with nothing at all between the commas are dropped, unlike the piece holding a space
  // further down.
  EXPECT_EQ(ActionAllowlist::array(R"([ "a" , "b",,])"), (Strings{"a", "b"}));
  EXPECT_FALSE(ActionAllowlist::array(R"(["a", b])"));
  EXPECT_EQ(ActionAllowlist::array(R"(["a", ])"), Strings{"a"});  // the inside is trimmed first
  EXPECT_FALSE(ActionAllowlist::array(R"(["a", , "b"])"));      // a blank piece is no string
  EXPECT_FALSE(ActionAllowlist::array(R"(["a")"));
}

TEST(ActionAllowlist, LoadTreatsMissingAndNonUtf8FilesAsEmpty) {
  ovix::test::TempDir dir;
  EXPECT_EQ(ActionAllowlist::load(dir / "missing.toml"), ActionAllowlist::Read{});
  test::writeFile(dir / "bad.toml", "[[action]]\nproject = \"w\xff\"\n");
  // One bad byte drops the whole file, and without a problem line.
  EXPECT_EQ(ActionAllowlist::load(dir / "bad.toml"), ActionAllowlist::Read{});
  test::writeFile(dir / "ok.toml", "[[action]]\nproject = \"w\"\nname = \"n\"\nrun = [\"true\"]\n");
  EXPECT_EQ(ActionAllowlist::load(dir / "ok.toml").entries.size(), 1u);
  EXPECT_EQ(ActionAllowlist::defaultPath("/home/ana"), "/home/ana/.config/mox/actions.toml");
}

}  // namespace
}  // namespace mox
