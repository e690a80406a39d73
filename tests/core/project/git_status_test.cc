/*
 * Checks how git's status text becomes a GitStatus and how chip() shortens that to one line. The
 * parse tests feed hand-written text, so they need no git. The GitRepo tests build real
 * repositories in a temporary folder and call read() on them, which ties the parser to what the
 * installed git prints. Their git commands must run in the order given, since each push, clone and
 * fetch depends on the one before.
 */
#include "core/project/git_status.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/common/runner.h"
#include "temp_dir.h"

namespace mox {
namespace {

// Without a "branch.head" header there is no result, even when entries follow. Zero ahead and
// behind counts add nothing to the chip.
TEST(GitStatusParse, HeadersAndEntries) {
  EXPECT_FALSE(GitStatus::parse(""));
  EXPECT_FALSE(GitStatus::parse("# branch.oid abc\n1 .M x\n"));
  EXPECT_EQ(GitStatus::parse("# branch.head main\n# branch.ab +0 -0\n")->chip(), "main");

  // The dirty count of 3 comes from the "1", "?" and "u" lines. The ignored entry, the blank line
  // and the stash header do not count.
  const auto s = GitStatus::parse(
      "# branch.oid 0123456789abcdef\n# branch.head main\n# branch.upstream origin/main\n"
      "# branch.ab +2 -1\n# stash 3\n1 .M N... 100644 100644 100644 a b f\n"
      "? new\n\n! ignored\nu UU N... 1 2 3 4 a b c d x\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (GitStatus{"main", "origin/main", 2, 1, 3}));
  EXPECT_EQ(s->chip(), "main \u00B7 3\u270E \u00B7 \u21912\u21931");
}

// A detached head is named by the first seven characters of its commit id, or by the word
// "detached" when no id was given.
TEST(GitStatusParse, DetachedHeadsAndOddCounts) {
  EXPECT_EQ(GitStatus::parse("# branch.oid 0123456789abcdef\n# branch.head (detached)\n")->branch,
            "0123456");
  EXPECT_EQ(GitStatus::parse("# branch.head (detached)\n")->branch, "detached");
  // The last header wins; pieces that are no number count 0.
  const auto s = GitStatus::parse(
      "# branch.head a\n# branch.head b\n# branch.ab +5 -5\n# branch.ab +x  -\n");
  EXPECT_EQ(*s, (GitStatus{"b", std::nullopt, 0, 0, 0}));
  EXPECT_EQ((GitStatus{"b", std::nullopt, 0, 4, 0}).chip(), "b \u00B7 \u21934");
  // Bytes that are not UTF-8 in a branch name read as replacement characters.
  EXPECT_EQ(GitStatus::parse("# branch.head x\xff\n")->branch, "x\uFFFD");
}

class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user's own git settings must not change what the repositories look like.
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CEILING_DIRECTORIES", "/tmp", 1);
  }

  // Name, email and default branch are passed on each call because SetUp shuts out the user's
  // settings, and a commit needs an identity. Error output is merged so that a failed assertion
  // shows git's own message. ASSERT_TRUE leaves this helper only; the calling test goes on.
  void git(const std::string& cwd, std::vector<std::string> args) {
    RunRequest r;
    r.command.argv = {"/usr/bin/git", "-c", "user.name=T", "-c", "user.email=t@example.com",
                      "-c", "init.defaultBranch=main"};
    r.command.argv.insert(r.command.argv.end(), args.begin(), args.end());
    r.command.cwd = cwd;
    r.stderr_mode = ErrorOutput::merge;
    r.timeout = 60;
    const RunResult result = run(r);
    ASSERT_TRUE(result.ok()) << args[0] << ": " << result.out;
  }

  // The file's content and the commit message are both the file name, so differently named files
  // give separate changes.
  void commit(const std::string& cwd, const std::string& file) {
    std::ofstream(cwd + "/" + file) << file;
    git(cwd, {"add", file});
    git(cwd, {"commit", "-q", "-m", file});
  }

  ovix::test::TempDir dir;
};

TEST_F(GitRepo, ChipOfARealCloneAheadBehindAndDirty) {
  const std::string up = dir / "up.git", work = dir / "work", other = dir / "other";
  git(dir.path(), {"init", "-q", "--bare", up});
  git(dir.path(), {"clone", "-q", up, work});
  commit(work, "base");
  git(work, {"push", "-q", "origin", "main"});
  git(dir.path(), {"clone", "-q", up, other});
  commit(other, "theirs");
  git(other, {"push", "-q", "origin", "main"});
  commit(work, "one");
  commit(work, "two");
  // Fetching moves origin/main to the other clone's commit without merging it. The work clone then
  // has "one" and "two" ahead and "theirs" behind. The changed file and the untracked file make
  // the 2 in the chip.
  git(work, {"fetch", "-q"});
  std::ofstream(work + "/base") << "changed";
  std::ofstream(work + "/untracked") << "new";

  const auto status = GitStatus::read(work);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->upstream, "origin/main");
  EXPECT_EQ(status->chip(), "main \u00B7 2\u270E \u00B7 \u21912\u21931");

  // Detaching leaves no branch, so there is no upstream to report either.
  git(work, {"checkout", "-q", "--detach", "HEAD"});
  const auto detached = GitStatus::read(work);
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->branch.size(), 7U);
  EXPECT_EQ(detached->upstream, std::nullopt);
}

TEST_F(GitRepo, NoRepositoryOrNoGitGivesNothing) {
  EXPECT_FALSE(GitStatus::read(dir.path()));
  // The second argument is the git program to run. Nothing exists at this path, and a failed start
  // must give an empty result.
  EXPECT_FALSE(GitStatus::read(dir.path(), dir / "no-git"));
  // A fresh repository without commits or upstream still has a head.
  git(dir.path(), {"init", "-q", "fresh"});
  const auto fresh = GitStatus::read(dir / "fresh");
  ASSERT_TRUE(fresh);
  // The name "main" comes from the init.defaultBranch setting that git() passes.
  EXPECT_EQ(fresh->chip(), "main");
}

}  // namespace
}  // namespace mox
