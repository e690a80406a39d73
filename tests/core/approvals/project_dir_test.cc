/*
 * Tests finding a project's folder from its name. The file .qiv/registry.roots under the given
 * home lists root folders, and the first root that holds a folder of that name with a .qiv entry
 * inside gives the answer. Each case builds its tree in temporary folders and passes the home in.
 */
#include "core/approvals/project_dir.h"

#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "approvals_fixture.h"

namespace mox {
namespace {

// Makes one level, so parents must come first. A failed ASSERT here leaves just this helper, and
// the calling test runs on.
void makeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path; }

TEST(ProjectDir, FirstRootHoldingTheProjectWins) {
  ovix::test::TempDir home;
  ovix::test::TempDir elsewhere;
  makeFolder(home / ".qiv");
  makeFolder(home / "code");
  makeFolder(home / "code/web");
  makeFolder(home / "code/web/.qiv");
  makeFolder(elsewhere / "web");
  test::writeFile(elsewhere / "web/.qiv", "");  // a file counts as well
  makeFolder(elsewhere / "bare");               // a folder without .qiv does not

  test::writeFile(home / ".qiv/registry.roots",
                  "# roots\n\n  ~/code\n" + elsewhere.path() + " \n\trelative\n");
  EXPECT_EQ(ActCommand::projectDir("web", home.path()), home.path() + "/code/web");
  EXPECT_EQ(ActCommand::projectDir("bare", home.path()), std::nullopt);
  EXPECT_EQ(ActCommand::projectDir("missing", home.path()), std::nullopt);

  test::writeFile(home / ".qiv/registry.roots", elsewhere.path() + "\n~/code\n");
  // With the two roots swapped the answer changes, so the order in the file decides.
  EXPECT_EQ(ActCommand::projectDir("web", home.path()), elsewhere.path() + "/web");

  // A relative root would be read from wherever the caller runs: it is never used.
  makeFolder(home / "relative");
  makeFolder(home / "relative/web");
  makeFolder(home / "relative/web/.qiv");
  test::writeFile(home / ".qiv/registry.roots", "relative\n");
  // From here relative/web/.qiv really exists, so the empty answer shows the rule and not a
  // missing folder.
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  EXPECT_EQ(ActCommand::projectDir("web", home.path()), std::nullopt);
  // The working folder belongs to the whole process, so it is moved out of the temporary tree
  // before later tests run.
  ASSERT_EQ(::chdir("/"), 0);
}

TEST(ProjectDir, NamesThatCouldLeaveARootAreRefused) {
  ovix::test::TempDir home;
  makeFolder(home / ".qiv");
  makeFolder(home / "code");
  // With .qiv here and in the home, "", ".", ".." and "../code" would all reach a folder that
  // qualifies; only the check of the name can refuse them.
  makeFolder(home / "code/.qiv");
  makeFolder(home / "code/a.b");
  makeFolder(home / "code/a.b/.qiv");
  test::writeFile(home / ".qiv/registry.roots", "~/code\n");
  for (const char* bad : {"", ".", "..", "a/b", "a..b", "../code", "a b", "caf\xc3\xa9"}) {
    EXPECT_EQ(ActCommand::projectDir(bad, home.path()), std::nullopt) << bad;
  }
  EXPECT_EQ(ActCommand::projectDir("a.b", home.path()), home.path() + "/code/a.b");
}

TEST(ProjectDir, UnreadableRootsGiveNothing) {
  ovix::test::TempDir home;
  EXPECT_EQ(ActCommand::projectDir("web", home.path()), std::nullopt);
  makeFolder(home / ".qiv");
  // The byte ff is not valid UTF-8, so even the readable start of the root is not used.
  test::writeFile(home / ".qiv/registry.roots", "~/code\xff\n");
  EXPECT_EQ(ActCommand::projectDir("web", home.path()), std::nullopt);
  EXPECT_EQ(ActCommand::rootsPath("/home/ana"), "/home/ana/.qiv/registry.roots");
}

}  // namespace
}  // namespace mox
