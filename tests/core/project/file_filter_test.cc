#include "core/project/file_filter.h"

#include <gtest/gtest.h>

namespace mox::FileFilter {
namespace {

using Strings = std::vector<std::string>;

TEST(FileFilterIndex, FoldsOnceAndFindsTheName) {
  const Index index({"Docs/\u00c4rger.MD", "top", ""});
  EXPECT_EQ(index.folded(0), "docs/arger.md");
  EXPECT_EQ(index.nameOffset(0), 5U);
  EXPECT_EQ(index.nameOffset(1), 0U);
  EXPECT_EQ(index.folded(2), "");
}

TEST(FileFilter, PointsOrderTheMatches) {
  const Strings files = {"readers/x.txt", "docs/spread.txt", "README.md", "other.txt"};
  EXPECT_EQ(filter(files, "read", 10), (Strings{"README.md", "docs/spread.txt", "readers/x.txt"}));
  EXPECT_EQ(filter(files, "read", 1), (Strings{"README.md"}));
  EXPECT_EQ(filter(files, "read", 0), Strings{});
  EXPECT_EQ(filter(files, "", 10), Strings{});
  EXPECT_EQ(filter(files, " \t\n", 10), Strings{});
  EXPECT_EQ(filter(files, "zzz", 10), Strings{});
}

TEST(FileFilter, EveryWordMustMatchAndPointsAdd) {
  const Strings files = {"a/b.txt", "b/a.txt", "ab/c.txt", "x/y.txt"};
  // "a/b.txt": a only in the folder (1) + b begins the name (3) = 4; "b/a.txt": 3 + 1 = 4;
  // "ab/c.txt": 1 + 1 = 2. Ties: equal lengths, then ignoring case, so a/ before b/.
  EXPECT_EQ(filter(files, "a b", 10), (Strings{"a/b.txt", "b/a.txt", "ab/c.txt"}));
  EXPECT_EQ(filter(files, "a zz", 10), Strings{});
}

TEST(FileFilter, TiesGoToTheShorterThenCaseInsensitiveOrder) {
  const Strings files = {"src/main_long.c", "b/Main.c", "A/main.c", "a/main.c", "main.c"};
  // All begin their name with "main" (3 points). Shorter first; then "A/main.c" and "a/main.c"
  // compare equal ignoring case and keep their input order, before "b/Main.c".
  EXPECT_EQ(filter(files, "MAIN", 10),
            (Strings{"main.c", "A/main.c", "a/main.c", "b/Main.c", "src/main_long.c"}));
}

TEST(FileFilter, AccentsAndCaseFoldBothWays) {
  const Strings files = {"notes/r\u00e9sum\u00e9.md", "plain/resume.txt", "caf\u00e9/x"};
  // Both names begin with the word; the accented path is one character shorter.
  EXPECT_EQ(filter(files, "RESUME", 10), (Strings{"notes/r\u00e9sum\u00e9.md", "plain/resume.txt"}));
  EXPECT_EQ(filter(files, "r\u00c9sum", 10), (Strings{"notes/r\u00e9sum\u00e9.md", "plain/resume.txt"}));
  EXPECT_EQ(filter(files, "cafe", 10), (Strings{"caf\u00e9/x"}));
}

TEST(FileFilter, AMatchNeverRunsAcrossTwoPaths) {
  // "ab" is not in either path, though the end of one and the start of the next spell it.
  EXPECT_EQ(filter(Strings{"xa", "by"}, "ab", 10), Strings{});
  // A word found first in the folder part and again in the name scores for the name.
  EXPECT_EQ(filter(Strings{"log/log.txt", "log/x.log", "logs/a"}, "log", 10),
            (Strings{"log/log.txt", "log/x.log", "logs/a"}));
}

}  // namespace
}  // namespace mox::FileFilter
